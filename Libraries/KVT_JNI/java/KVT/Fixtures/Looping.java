package KVT.Fixtures;

import KVT.Reflection.*;

/** A struct description that holds itself among its elements. */
public class Looping {
    public static PropertyInfo[] RuntimeProperties;

    static {
        PropertyInfoStruct loop = new PropertyInfoStruct("Loop", "Holds itself", null);
        loop.Elements = new PropertyInfo[] {new PropertyInfoBool("On", "On", true), loop};
        RuntimeProperties = new PropertyInfo[] {loop};
    }
}
