package KVT.Communication;

/**
 * The socket class of an application that declares it otherwise: the id field misnamed. Loaded
 * by a class loader of its own, into which the test binds the natives (the VM lets one class
 * loader only load a native library, so this class loads none).
 */
public class JKVTJNISocket {
    private static int s_nextID = 1;
    private final long m_lObjectId;  // "Id", where the natives read "ID"

    public JKVTJNISocket() {
        synchronized (JKVTJNISocket.class) { m_lObjectId = s_nextID++; }
    }

    public native boolean jniCreate(long port);
    public native void jniClose();
}
