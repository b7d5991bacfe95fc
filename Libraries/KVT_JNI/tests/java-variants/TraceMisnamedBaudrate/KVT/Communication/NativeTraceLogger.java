package KVT.Communication;

/**
 * The trace class of an application that declares it otherwise: its configuration's bit rate
 * field is "BaudRate", where the natives read "Baudrate". Loaded by a class loader of its own,
 * into which the test binds the natives (so this class loads no library).
 */
public class NativeTraceLogger {
    public static class TraceConfig {
        public int BaudRate;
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

    public native boolean startTracing(TraceConfig config);
}
