package KVT.Communication;

/** A client socket of the in-process runtime; each object holds at most one memory socket. */
public class JKVTJNISocket {
    static { System.loadLibrary("KVT_JNI"); }

    private static long s_lNextID = 1;
    private final long m_lObjectID;

    public JKVTJNISocket() {
        synchronized (JKVTJNISocket.class) { m_lObjectID = s_lNextID++; }
    }

    public long getObjectID() { return m_lObjectID; }

    public native boolean jniCreate(long port);
    public native void jniClose();
    public native int jniSend(byte[] buffer, int offset, int length, int flags, int timeout);
    public native int jniReceive(byte[] buffer, int offset, int length, int flags, int timeout);
}
