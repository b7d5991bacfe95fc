package KVT.Memory;

/** Application-wide values; the natives read the customer code when they start the runtime. */
public class GlobalMemory {
    public static long CustomerCode = -1;
}
