#pragma once
// Marks the functions that every coded parameter passes through (data-tree nodes, plain numbers,
// parameter and DOP dispatch, number texts). GCC puts them side by side at the front of the
// library's code, so a round trip touches a few pages of code, and their layout does not shift
// with changes to unrelated code of the library (which cost several per cent of a round trip).
#define ZOV_KVT_HOT_PATH [[gnu::hot]]
