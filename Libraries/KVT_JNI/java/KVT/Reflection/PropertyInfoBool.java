package KVT.Reflection;

public class PropertyInfoBool extends PropertyInfo {
    public boolean DefaultValue;

    public PropertyInfoBool(String key, String name, boolean defaultValue) {
        super(PropertyType.BOOL, key, name);
        DefaultValue = defaultValue;
    }
}
