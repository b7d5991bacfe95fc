package KVT.Reflection;

public enum PropertyType {
    BOOL(1), INT(2), DOUBLE(3), STRING(4), LIST(5), STRUCT(6), FILE(7), FOLDER(8), ENUM(9), UNKNOWN(12);

    public final int Value;

    PropertyType(int value) { Value = value; }
}
