package KVT.Reflection;

public class PropertyInfoStruct extends PropertyInfo {
    public PropertyInfo[] Elements;

    public PropertyInfoStruct(String key, String name, PropertyInfo[] elements) {
        super(PropertyType.STRUCT, key, name);
        Elements = elements;
    }
}
