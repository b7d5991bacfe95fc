// A Java program on the bridge (libKVT_JNI.so) that ends its VM while the runtime in its process
// runs a service of the sample project cyclically on the sample ECU:
//
//   java -Djava.library.path=<folder of libKVT_JNI.so> -jar ZovDcExitingJavaClient.jar exit|return|halt
//
//   exit     System.exit(0) with the run going
//   return   main returns with the run going and its sockets open
//   halt     Runtime.getRuntime().halt(0) with the run going
//
// Prints "exiting" just before it ends the VM; exit code 1 (with the reason) when the run could not
// be set going, 2 for an argument it does not take.

import KVT.Communication.JKVTJNISocket;
import KVT.Memory.GlobalMemory;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

public class ExitingJavaClient {
    static final int BASE_PORT = 40000;  // control; error +1, data +3
    static final int TIMEOUT_SECONDS = 20;

    static final long SERVICE_COUNT = 100, START_DIAG = 106, STD_SERVICE_EX = 109;
    static final long STD_RESPONSE = 200, END_RESPONSE = 201, PAGE_LOAD = 204;
    static final long SESSION_START = 600, ERROR_SESSION_START = 601, DATA_SESSION_START = 602;
    static final long ODX_STRUCTURE = 700, ODX_STRUCTURE_COUNT = 702, DATA = 1000, DATA_UNIT = 1001;
    // Execute only (the answers stay buffered; repeated until stopped), deliver the buffered ones.
    static final long EXECUTE_ONLY = 0x08, DELIVER = 0x10;
    static final long READ_ECU_STATUS = 1004000;  // the sample project's service 4

    public static void main(String[] args) throws Exception {
        if (args.length != 1 || !(args[0].equals("exit") || args[0].equals("return") || args[0].equals("halt"))) {
            System.err.println("usage: ExitingJavaClient exit|return|halt");
            System.exit(2);
        }
        GlobalMemory.CustomerCode = 7;
        JKVTJNISocket control = new JKVTJNISocket();
        JKVTJNISocket errors = new JKVTJNISocket();
        JKVTJNISocket data = new JKVTJNISocket();
        String failure = setRunGoing(control, errors, data);
        if (failure != null) {
            System.out.println(failure);
            data.jniClose();
            errors.jniClose();
            control.jniClose();
            System.exit(1);
        }
        System.out.println("exiting");
        System.out.flush();
        if (args[0].equals("exit")) System.exit(0);
        if (args[0].equals("halt")) Runtime.getRuntime().halt(0);
        // "return": the sockets stay open, the run goes on.
    }

    // A session with the sample project whose data connection runs the status read cyclically;
    // null once its first answer is buffered, else what went wrong.
    static String setRunGoing(JKVTJNISocket control, JKVTJNISocket errors, JKVTJNISocket data) {
        if (!control.jniCreate(BASE_PORT)) return "no control connection";
        if (readLong(control) != SESSION_START) return "no session start";
        long session = readLong(control);
        if (readLong(control) != DATA_SESSION_START) return "no data session start";
        if (!errors.jniCreate(BASE_PORT + 1)) return "no error connection";
        if (!send(errors, new Message(ERROR_SESSION_START).add(session))) return "send failed";
        if (readLong(errors) != DATA_SESSION_START) return "error session not joined";

        byte[] project = "DemoEcu.dcp".getBytes(StandardCharsets.UTF_16LE);
        Message load = new Message(START_DIAG).add(0).add(1).add(project.length);
        load.add(DATA).add(0).bytes(project).add(0);
        if (!send(control, load)) return "send failed";
        if (readLong(control) != PAGE_LOAD) return "project DemoEcu.dcp not loaded";

        if (!data.jniCreate(BASE_PORT + 3)) return "no data connection";
        if (!send(data, new Message(DATA_SESSION_START).add(session).add(1))) return "send failed";
        if (readLong(data) != DATA_SESSION_START) return "data session not joined";
        // Buffer 4, every 20 ms, priority 0: repeated until stopped.
        if (!send(data, request(EXECUTE_ONLY, 4, 20))) return "send failed";
        long deadline = System.currentTimeMillis() + 60000;
        while (System.currentTimeMillis() < deadline) {
            if (!send(data, request(DELIVER, 0xFFFFFFFFL, 0))) return "send failed";
            int answers = readDelivery(data);
            if (answers < 0) return "delivery unreadable";
            if (answers > 0) return null;
            try {
                Thread.sleep(20);
            } catch (InterruptedException e) {
                return "interrupted";
            }
        }
        return "the cyclic run brought no answer";
    }

    static Message request(long flags, long count, long interval) {
        Message m = new Message(SERVICE_COUNT).add(1);
        m.add(STD_SERVICE_EX).add(READ_ECU_STATUS).add(flags).add(count).add(interval);
        m.add(0).add(0);  // no request values
        return m.add(0).add(0).add(0).add(0).add(1);  // priority, cache time, no options, their L1, net 1
    }

    // Reads a delivery up to its 201: how many responses it held, -1 when it is unreadable.
    static int readDelivery(JKVTJNISocket s) {
        int responses = 0;
        for (;;) {
            long id = readLong(s);
            if (id == STD_RESPONSE) {
                if (!skipResponse(s)) return -1;
                ++responses;
            } else if (id == ODX_STRUCTURE_COUNT) {
                readLong(s);
            } else if (id == ODX_STRUCTURE) {
                for (int i = 0; i < 3; ++i) readLong(s);
                if (!skip(s, readLong(s)) || !skip(s, readLong(s))) return -1;
            } else if (id == END_RESPONSE) {
                readLong(s);
                return responses;
            } else {
                return -1;
            }
        }
    }

    // The rest of a 200: node, time stamp, units with their texts, then its nested 200s.
    static boolean skipResponse(JKVTJNISocket s) {
        readLong(s);
        readLong(s);
        long units = readLong(s);
        long length = readLong(s);
        long children = readLong(s);
        for (long i = 0; i < units; ++i) {
            long kind = readLong(s);
            readLong(s);
            if (!skip(s, length)) return false;
            if (kind == DATA_UNIT && !skip(s, readLong(s))) return false;
            length = readLong(s);
        }
        for (long i = 0; i < children; ++i)
            if (readLong(s) != STD_RESPONSE || !skipResponse(s)) return false;
        return true;
    }

    static boolean skip(JKVTJNISocket s, long count) {
        if (count < 0 || count > (1 << 20)) return false;
        return read(s, (int) count) != null;
    }

    static byte[] read(JKVTJNISocket s, int count) {
        byte[] b = new byte[count];
        for (int have = 0; have < count;) {
            int n = s.jniReceive(b, have, count - have, 0, TIMEOUT_SECONDS);
            if (n <= 0) return null;
            have += n;
        }
        return b;
    }

    // Runtime to client: 64-bit little-endian; Long.MIN_VALUE when the connection ended.
    static long readLong(JKVTJNISocket s) {
        byte[] b = read(s, 8);
        if (b == null) return Long.MIN_VALUE;
        long v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | (b[i] & 0xFF);
        return v;
    }

    static boolean send(JKVTJNISocket s, Message m) {
        byte[] b = m.out.toByteArray();
        return s.jniSend(b, 0, b.length, 0, TIMEOUT_SECONDS) == b.length;
    }

    /** Client to runtime: 64-bit big-endian integers and raw text bytes. */
    static class Message {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();

        Message(long id) { add(id); }

        Message add(long value) {
            for (int i = 0; i < 8; ++i) out.write((int) (value >>> (56 - 8 * i)));
            return this;
        }

        Message bytes(byte[] b) {
            out.write(b, 0, b.length);
            return this;
        }
    }
}
