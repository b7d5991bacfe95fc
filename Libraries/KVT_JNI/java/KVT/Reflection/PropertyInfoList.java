package KVT.Reflection;

public class PropertyInfoList extends PropertyInfo {
    public String DefaultValue;

    public PropertyInfoList(String key, String name, String defaultValue) {
        super(PropertyType.LIST, key, name);
        DefaultValue = defaultValue;
    }
}
