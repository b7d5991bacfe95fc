package KVT.Reflection;

public class PropertyInfoDouble extends PropertyInfo {
    public double DefaultValue;

    public PropertyInfoDouble(String key, String name, double defaultValue) {
        super(PropertyType.DOUBLE, key, name);
        DefaultValue = defaultValue;
    }
}
