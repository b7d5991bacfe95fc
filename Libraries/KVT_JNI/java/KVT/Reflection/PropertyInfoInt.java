package KVT.Reflection;

public class PropertyInfoInt extends PropertyInfo {
    public long DefaultValue;
    public boolean IsDisplayedInHex;
    public String[] EnumValues;

    public PropertyInfoInt(PropertyType type, String key, String name, long defaultValue) {
        super(type, key, name);
        DefaultValue = defaultValue;
    }
}
