package KVT.Reflection;

public class PropertyInfoString extends PropertyInfo {
    public String DefaultValue;

    public PropertyInfoString(PropertyType type, String key, String name, String defaultValue) {
        super(type, key, name);
        DefaultValue = defaultValue;
    }
}
