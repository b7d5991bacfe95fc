// A library the dynamic loader refuses: it needs a function that no library defines.
extern "C" int ZovPlatformTestFunctionThatIsNowhere(int);

extern "C" __attribute__((visibility("default"))) int TestLibBroken_Call(int v) {
    return ZovPlatformTestFunctionThatIsNowhere(v);
}
