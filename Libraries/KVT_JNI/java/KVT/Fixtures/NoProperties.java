package KVT.Fixtures;

/** A class without the static array the reflector reads. */
public class NoProperties {
    public static int Count = 0;
}
