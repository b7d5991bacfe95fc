// What the Java test clients on the bridge share: the runtime's messages as they travel, a
// session with the sample project, the cyclic run of its status read and the reading of a
// delivery's answer.

import KVT.Communication.JKVTJNISocket;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

final class BridgeClientWire {
    static final int BASE_PORT = 40000;  // control; error +1, data +3
    static final int TIMEOUT_SECONDS = 20;

    static final long SERVICE_COUNT = 100, START_DIAG = 106, STD_SERVICE_EX = 109;
    static final long STD_RESPONSE = 200, END_RESPONSE = 201, PAGE_LOAD = 204, ERROR = 400;
    static final long SESSION_START = 600, ERROR_SESSION_START = 601, DATA_SESSION_START = 602;
    static final long ODX_STRUCTURE = 700, ODX_STRUCTURE_COUNT = 702, DATA = 1000, DATA_UNIT = 1001;
    // Execute only (the answers stay buffered; repeated until stopped), deliver the buffered ones.
    static final long EXECUTE_ONLY = 0x08, DELIVER = 0x10;
    static final long READ_ECU_STATUS = 1004000;  // the sample project's service 4

    private BridgeClientWire() {}

    // Ends a client that failed: says what went wrong, closes its connections, exit code 1.
    static void failAndExit(String failure, JKVTJNISocket... connections) {
        System.out.println(failure);
        System.out.flush();
        for (JKVTJNISocket c : connections) c.jniClose();
        System.exit(1);
    }

    // Joins a session with the sample project on the three connections; null once the data
    // connection is in it, else what went wrong.
    static String openSession(JKVTJNISocket control, JKVTJNISocket errors, JKVTJNISocket data) {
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
        return null;
    }

    // The status read with `flags`: `count` answers (buffered, for EXECUTE_ONLY; asked for, for
    // DELIVER) `interval` ms apart, priority 0.
    static Message request(long flags, long count, long interval) {
        Message m = new Message(SERVICE_COUNT).add(1);
        m.add(STD_SERVICE_EX).add(READ_ECU_STATUS).add(flags).add(count).add(interval);
        m.add(0).add(0);  // no request values
        return m.add(0).add(0).add(0).add(0).add(1);  // priority, cache time, no options, their L1, net 1
    }

    /** One answer of the runtime to a request: a 400, or responses up to the 201. */
    static final class Answer {
        boolean error;                                // a 400 (and nothing else)
        long errorType, errorCode;                    // the 400's
        final List<List<String>> responses = new ArrayList<>();  // each 200's unit texts, in turn
    }

    // Reads one whole answer; null when it is unreadable or the connection ended.
    static Answer readAnswer(JKVTJNISocket s) {
        Answer answer = new Answer();
        for (long id = readLong(s);; id = readLong(s)) {
            if (id == ERROR && answer.responses.isEmpty()) {
                answer.error = true;
                answer.errorType = readLong(s);
                answer.errorCode = readLong(s);
                return answer.errorCode == Long.MIN_VALUE ? null : answer;
            } else if (id == STD_RESPONSE) {
                List<String> texts = new ArrayList<>();
                if (!readResponse(s, texts)) return null;
                answer.responses.add(texts);
            } else if (id == ODX_STRUCTURE_COUNT) {
                readLong(s);
            } else if (id == ODX_STRUCTURE) {
                for (int i = 0; i < 3; ++i) readLong(s);
                if (!skip(s, readLong(s)) || !skip(s, readLong(s))) return null;
            } else if (id == END_RESPONSE) {
                return readLong(s) == Long.MIN_VALUE ? null : answer;
            } else {
                return null;
            }
        }
    }

    // The rest of a 200: node, time stamp, units with their texts (UTF-16LE, added to `texts`
    // without their terminating zeros), then its nested 200s.
    static boolean readResponse(JKVTJNISocket s, List<String> texts) {
        readLong(s);
        readLong(s);
        long units = readLong(s);
        long length = readLong(s);
        long children = readLong(s);
        for (long i = 0; i < units; ++i) {
            long kind = readLong(s);
            readLong(s);
            byte[] unit = readCounted(s, length);
            if (unit == null) return false;
            texts.add(new String(unit, StandardCharsets.UTF_16LE).replaceAll("\\u0000+$", ""));
            if (kind == DATA_UNIT && !skip(s, readLong(s))) return false;
            length = readLong(s);
        }
        for (long i = 0; i < children; ++i)
            if (readLong(s) != STD_RESPONSE || !readResponse(s, texts)) return false;
        return true;
    }

    static byte[] readCounted(JKVTJNISocket s, long count) {
        if (count < 0 || count > (1 << 20)) return null;
        return read(s, (int) count);
    }

    static boolean skip(JKVTJNISocket s, long count) {
        return readCounted(s, count) != null;
    }

    static byte[] read(JKVTJNISocket s, int count) {
        return read(s, count, TIMEOUT_SECONDS);
    }

    // Waits `firstSeconds` (0: not at all) for the first bytes, the time-out for the rest.
    static byte[] read(JKVTJNISocket s, int count, int firstSeconds) {
        byte[] b = new byte[count];
        for (int have = 0; have < count;) {
            int n = s.jniReceive(b, have, count - have, 0, have == 0 ? firstSeconds : TIMEOUT_SECONDS);
            if (n <= 0) return null;
            have += n;
        }
        return b;
    }

    // Runtime to client: 64-bit little-endian; Long.MIN_VALUE when the connection ended.
    static long readLong(JKVTJNISocket s) {
        return readLong(s, TIMEOUT_SECONDS);
    }

    // The same, Long.MIN_VALUE also when nothing began within `firstSeconds`.
    static long readLong(JKVTJNISocket s, int firstSeconds) {
        byte[] b = read(s, 8, firstSeconds);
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
    static final class Message {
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
