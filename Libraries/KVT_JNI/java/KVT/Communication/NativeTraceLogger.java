package KVT.Communication;

/** Records the CAN traffic of one net through a raw CAN channel of its own. */
public class NativeTraceLogger {
    static { System.loadLibrary("KVT_JNI"); }

    public static class TraceConfig {
        public int Baudrate;
        public int Net;
        public boolean EchoOn;
        public boolean ErrorFrames;
    }

    public static class TraceMessage {
        public long Time;
        public long Delay;
        public int RxStatus;
        public int TxFlags;
        public int Identifier;
        public byte DLC;
        public byte[] Data;
    }

    public native boolean isTracing();
    public native boolean startTracing(TraceConfig config);
    public native void stopTracing();
    public native TraceMessage[] getTraceMessages(int maxCount, int timeout);

    /** A configuration for net `net` at `baudrate` bit/s. */
    public static TraceConfig config(int net, int baudrate, boolean echo) {
        TraceConfig c = new TraceConfig();
        c.Net = net;
        c.Baudrate = baudrate;
        c.EchoOn = echo;
        return c;
    }
}
