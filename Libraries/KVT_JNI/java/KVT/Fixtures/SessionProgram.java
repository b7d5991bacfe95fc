package KVT.Fixtures;

import KVT.Communication.JKVTJNISocket;
import KVT.Memory.GlobalMemory;

/**
 * A client of the in-process runtime: opens a session on the control port, joins it on the
 * status port and asks the runtime for its identity. Returns "" or what went wrong.
 */
public class SessionProgram {
    static final int BASE_PORT = 40000;

    public static String run(long customer) {
        GlobalMemory.CustomerCode = customer;
        JKVTJNISocket control = new JKVTJNISocket();
        JKVTJNISocket status = new JKVTJNISocket();
        try {
            if (!control.jniCreate(BASE_PORT)) return "control connect failed";
            if (readLong(control) != 600) return "no session start";
            long session = readLong(control);
            if (readLong(control) != 602) return "no data session start";

            if (!status.jniCreate(BASE_PORT + 4)) return "status connect failed";
            if (!send(status, 606, session)) return "send failed";
            if (readLong(status) != 602) return "status session not joined";
            if (!send(status, 802)) return "send failed";
            if (readLong(status) != 803) return "no identity response";
            long reported = readLong(status);
            if (reported != (int) customer) return "customer " + reported;
            return "";
        } finally {
            status.jniClose();
            control.jniClose();
        }
    }

    // Server to client: 64-bit little-endian.
    static long readLong(JKVTJNISocket s) {
        byte[] b = new byte[8];
        int have = 0;
        while (have < 8) {
            int n = s.jniReceive(b, have, 8 - have, 0, 5);
            if (n <= 0) return Long.MIN_VALUE;
            have += n;
        }
        long v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | (b[i] & 0xFF);
        return v;
    }

    // Client to server: 64-bit big-endian.
    static boolean send(JKVTJNISocket s, long... values) {
        byte[] b = new byte[8 * values.length];
        for (int k = 0; k < values.length; ++k)
            for (int i = 0; i < 8; ++i) b[8 * k + i] = (byte) (values[k] >>> (56 - 8 * i));
        return s.jniSend(b, 0, b.length, 0, 5) == b.length;
    }
}
