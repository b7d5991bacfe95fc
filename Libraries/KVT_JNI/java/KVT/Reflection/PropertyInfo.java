package KVT.Reflection;

public class PropertyInfo {
    public PropertyType Type;
    public String Key;
    public String Name;
    public boolean IsDesignTimeVisible = true;
    public boolean IsRuntimeVisible = true;

    public PropertyInfo(PropertyType type, String key, String name) {
        Type = type;
        Key = key;
        Name = name;
    }
}
