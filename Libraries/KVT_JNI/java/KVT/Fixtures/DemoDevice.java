package KVT.Fixtures;

import KVT.Reflection.*;

/** A class that publishes one property of every kind, and the odd cases a reader must survive. */
public class DemoDevice {
    public static PropertyInfo[] RuntimeProperties;

    static {
        PropertyInfoInt hex = new PropertyInfoInt(PropertyType.INT, "Address", "ECU address", 0x7E0);
        hex.IsDisplayedInHex = true;
        hex.IsDesignTimeVisible = false;
        PropertyInfoInt mode = new PropertyInfoInt(PropertyType.ENUM, "Mode", "Mode", 1);
        mode.EnumValues = new String[] {"Off", null, "On \u00e4\uD83D\uDE00"};
        PropertyInfoString folder = new PropertyInfoString(PropertyType.FOLDER, "Dir", "Folder", null);
        folder.IsRuntimeVisible = false;
        PropertyInfoStruct empty = new PropertyInfoStruct("Empty", "Nothing usable",
            new PropertyInfo[] {null, new PropertyInfo(PropertyType.UNKNOWN, "X", "unknown kind")});
        PropertyInfoStruct nested = new PropertyInfoStruct("Bus", "Bus settings", new PropertyInfo[] {
            new PropertyInfoInt(PropertyType.INT, "Net", "Net", 1),
            new PropertyInfoStruct("Inner", "Inner", new PropertyInfo[] {new PropertyInfoBool("On", "On", true)})});
        RuntimeProperties = new PropertyInfo[] {
            new PropertyInfoBool("Enabled", "Enabled", true),
            hex,
            new PropertyInfoDouble("Gain", "Gain", -2.5),
            new PropertyInfoString(PropertyType.STRING, "Title", null, "Demo"),
            new PropertyInfoList("Speed", "Speed", "500k"),
            nested,
            new PropertyInfoString(PropertyType.FILE, "Log", "Log file", "/tmp/x.log"),
            folder,
            mode,
            null,
            empty,
            new PropertyInfo(PropertyType.UNKNOWN, "Y", "unknown kind"),
            // A description whose type names a kind its class does not carry.
            new PropertyInfo(PropertyType.DOUBLE, "Broken", "type without its value"),
            // A description without a type.
            new PropertyInfo(null, "Untyped", "no type"),
        };
    }
}
