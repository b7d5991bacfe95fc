// A Java program on the bridge (libKVT_JNI.so): runs the runtime inside its own Java VM, loads the
// sample project and runs four of its services on the simulated sample ECU, printing what they
// decoded to. It does what samples/clients/cpp/ReadSampleEcu.cpp does with the C++ client.
//
//   java -Djava.library.path=<folder of libKVT_JNI.so> -jar ReadSampleEcu.jar
//
// What a program on the bridge declares (the natives look these up by name; the jar carries them,
// from Libraries/KVT_JNI/java):
//   package KVT.Communication; class JKVTJNISocket
//       static { System.loadLibrary("KVT_JNI"); }
//       private final long m_lObjectID;          unique per object: the natives key sockets by it
//       native boolean jniCreate(long port);     connect to a port of the in-process runtime
//       native void jniClose();
//       native int jniSend(byte[] b, int offset, int length, int flags, int timeoutSeconds);
//       native int jniReceive(byte[] b, int offset, int length, int flags, int timeoutSeconds);
//   package KVT.Memory; class GlobalMemory
//       static long CustomerCode;                read when the first socket starts the runtime
// An id field missing, misnamed or of another type makes the natives throw a NoSuchFieldError
// that names it; a CustomerCode they cannot find is named on standard error (the runtime then
// starts without a customer code).
//
// The first socket starts the runtime (base port 40000), the last one closed stops it. The
// sockets carry the runtime's message protocol: 64-bit integers, big-endian from client to
// runtime and little-endian back, texts as a 64-bit byte count and UTF-16LE.
//
// Exit code 0 when every service answered as the sample ECU does, 1 otherwise. A connection that
// fails is printed with the port it tried (docs/clients.md, "Troubleshooting a connection", says
// what to do).

import KVT.Communication.JKVTJNISocket;
import KVT.Memory.GlobalMemory;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

public class ReadSampleEcu {
    static final int BASE_PORT = 40000;  // control; error +1, data +3
    static final int TIMEOUT_SECONDS = 20;

    // Message ids of the runtime's protocol.
    static final long SERVICE_COUNT = 100, START_DIAG = 106, STOP_DIAG = 107, STD_SERVICE_EX = 109;
    static final long STD_RESPONSE = 200, END_RESPONSE = 201, PAGE_LOAD = 204, ERROR = 400;
    static final long SESSION_START = 600, ERROR_SESSION_START = 601, DATA_SESSION_START = 602;
    static final long SESSION_STOP = 604, ODX_STRUCTURE = 700, ODX_STRUCTURE_COUNT = 702;
    static final long DATA_UNIT_WITH_SECOND_BYTES = 1001;

    // Request flags: execute, then deliver the responses; values with their units.
    static final long EXECUTE_AND_DELIVER = 0x04, WITH_UNITS = 0x80;

    // Node ids of the sample project (samples/README.md): service n is 1000000 + 1000 n, its
    // request parameters from + 102, its positive response + 200, the negative one + 300.
    static final Map<Long, String> NAMES = new HashMap<>();
    static {
        NAMES.put(1002200L, "BV_DemoEcu.PR_ReadVin");
        NAMES.put(1002202L, "DataIdentifier");
        NAMES.put(1002203L, "Vin");
        NAMES.put(1004200L, "BV_DemoEcu.PR_ReadEcuStatus");
        NAMES.put(1004202L, "DataIdentifier");
        NAMES.put(1004203L, "EcuStatus");
        NAMES.put(1004204L, "SupplyVoltage");
        NAMES.put(1004205L, "ActiveSession");
        NAMES.put(1007200L, "BV_DemoEcu.PR_ReadDtcByStatusMask");
        NAMES.put(1007202L, "ReportType");
        NAMES.put(1007203L, "DtcStatusAvailabilityMask");
        NAMES.put(1007204L, "DtcRecords");
        NAMES.put(1007206L, "Dtc");
        NAMES.put(1007207L, "StatusOfDtc");
        NAMES.put(1007205L, "DtcRecord");
        NAMES.put(1006200L, "BV_DemoEcu.PR_WriteStartupSession");
        NAMES.put(1006300L, "BV_DemoEcu.NR_General");
        NAMES.put(1006302L, "RequestServiceId");
        NAMES.put(1006303L, "NRC");
    }

    // Nodes that stand for the items of a field: the sample's, and those the runtime announces.
    static final long KIND_FIELD_ITEM = 8;
    static final Set<Long> ITEMS = new HashSet<>(List.of(1007205L));

    public static void main(String[] args) {
        final String usage = "usage: java -Djava.library.path=<folder of libKVT_JNI.so> -jar ReadSampleEcu.jar [--help]\n"
            + "  runs the runtime in the Java VM; its ODX and project folders are the settings registry's (ZOV_REGISTRY)";
        if (args.length == 1 && (args[0].equals("--help") || args[0].equals("-h"))) {
            System.out.println(usage);
            System.exit(0);
        }
        if (args.length != 0) {
            System.err.println("ReadSampleEcu: unexpected argument \"" + args[0] + "\"");
            System.err.println(usage);
            System.exit(2);
        }
        GlobalMemory.CustomerCode = 7;
        JKVTJNISocket control = new JKVTJNISocket();
        JKVTJNISocket errors = new JKVTJNISocket();
        JKVTJNISocket data = new JKVTJNISocket();
        boolean asExpected = false;
        try {
            asExpected = run(new Connection(control), new Connection(errors), new Connection(data));
        } catch (ProtocolException e) {
            System.out.println(e.getMessage());
        } finally {
            data.jniClose();
            errors.jniClose();
            control.jniClose();  // the last socket stops the runtime
        }
        System.exit(asExpected ? 0 : 1);
    }

    static boolean run(Connection control, Connection errors, Connection data) throws ProtocolException {
        // A session: the control connection greets with its id; the session's error connection
        // joins it (it carries the reports of failed loads and executions).
        control.connect(BASE_PORT);
        control.expect(SESSION_START);
        long session = control.readLong();
        control.expect(DATA_SESSION_START);
        errors.connect(BASE_PORT + 1);
        errors.send(new Message(ERROR_SESSION_START).add(session));
        errors.expect(DATA_SESSION_START);

        // The project: its name in the runtime's project folder. Loaded, it answers 204; a
        // failure comes on the error connection instead.
        byte[] project = utf16("DemoEcu.dcp");
        Message load = new Message(START_DIAG).add(0).add(1).add(project.length);  // value, one unit, its length
        load.units(new byte[][] {project}, new long[] {0});
        control.send(load);
        Long loaded = control.nextId();
        if (loaded == null) throw new ProtocolException("project DemoEcu.dcp: " + reportOn(errors));
        if (loaded != PAGE_LOAD) throw new ProtocolException("project DemoEcu.dcp: message " + loaded);

        // The data connection joins the session and runs the services.
        data.connect(BASE_PORT + 3);
        data.send(new Message(DATA_SESSION_START).add(session).add(1));
        data.expect(DATA_SESSION_START);

        boolean ok = true;
        ok &= execute(data, errors, "BV_DemoEcu.DS_ReadVin", 1002000, 0, null, 1002200);
        ok &= execute(data, errors, "BV_DemoEcu.DS_ReadEcuStatus", 1004000, 0, null, 1004200);
        ok &= execute(data, errors, "BV_DemoEcu.DS_ReadDtcByStatusMask", 1007000, 1007102, "255", 1007200);
        // The ECU refuses "Default" with a negative response (requestOutOfRange): an answer, not an error.
        ok &= execute(data, errors, "BV_DemoEcu.DS_WriteStartupSession", 1006000, 1006102, "Default", 1006300);

        control.send(new Message(STOP_DIAG));
        control.expect(SESSION_STOP);
        return ok;
    }

    // Executes a service once (with one request value when `node` is not 0) and prints its
    // responses; true when the first is `expected`.
    static boolean execute(Connection data, Connection errors, String name, long service, long node, String value,
                           long expected) throws ProtocolException {
        System.out.println(name);
        byte[][] units = value == null ? new byte[0][] : new byte[][] {utf16(value)};
        long[] ids = value == null ? new long[0] : new long[] {node};
        Message request = new Message(SERVICE_COUNT).add(1);
        request.add(STD_SERVICE_EX).add(service).add(EXECUTE_AND_DELIVER | WITH_UNITS).add(1).add(0);
        request.add(units.length).add(units.length == 0 ? 0 : units[0].length);
        request.add(2).add(0).add(0).add(0).add(1);  // priority, cache time, no options, their L1, net 1
        request.units(units, ids);
        data.send(request);

        long first = 0;
        for (;;) {
            Long id = data.nextId();
            if (id == null) {
                // A failed execution is reported on the error connection.
                System.out.println("  " + reportOn(errors));
                return false;
            } else if (id == STD_RESPONSE) {
                Response response = readResponse(data);
                System.out.println("  response " + nameOf(response.node));
                // Its one unit is the parameters' root structure: the parameters are printed.
                boolean root = response.ids.size() == 1 && response.children.size() == 1;
                print(root ? response.children.get(0) : response, "    ");
                if (first == 0) first = response.node;
            } else if (id == ODX_STRUCTURE_COUNT) {
                data.readLong();  // the announced nodes follow as 700s of their own
            } else if (id == ODX_STRUCTURE) {
                // A node the runtime added to the session's project (a DTC, say): its name.
                long kind = data.readLong();
                data.readLong();  // parent
                long added = data.readLong();
                NAMES.putIfAbsent(added, data.readText());
                if (kind == KIND_FIELD_ITEM) ITEMS.add(added);
                data.readText();
            } else if (id == END_RESPONSE) {
                data.readLong();
                break;
            } else if (id == ERROR) {
                System.out.println("  " + errorText(data));
                return false;
            } else {
                throw new ProtocolException(name + ": unexpected message " + id);
            }
        }
        if (first == 0) {
            // Delivered nothing: the execution failed, its report came on the error connection.
            System.out.println("  " + reportOn(errors));
            return false;
        }
        if (first != expected) System.out.println("  expected response " + NAMES.get(expected));
        return first == expected;
    }

    /** One 200 message: the node it stands for, its units, and its nested 200s. */
    static class Response {
        long node;
        final List<Long> ids = new ArrayList<>();
        final List<String> values = new ArrayList<>();  // value text and unit text, if any
        final List<Response> children = new ArrayList<>();
    }

    // Reads one 200 after its id. The members of a container unit (structure, field, field item)
    // come in a nested 200 of their own, after all units of the message.
    static Response readResponse(Connection data) throws ProtocolException {
        Response r = new Response();
        r.node = data.readLong();
        data.readLong();  // time stamp
        long unitCount = data.readLong();
        long length = data.readLong();  // of the first unit's text
        long children = data.readLong();
        for (long i = 0; i < unitCount; ++i) {
            long kind = data.readLong();
            r.ids.add(data.readLong());
            String text = data.readUnitText(length);
            if (kind == DATA_UNIT_WITH_SECOND_BYTES) {
                String unit = data.readUnitText(data.readLong());
                if (!unit.isEmpty()) text += " " + unit;
            }
            r.values.add(text);
            length = data.readLong();  // of the next unit's text
        }
        for (long i = 0; i < children; ++i) {
            if (data.readLong() != STD_RESPONSE) throw new ProtocolException("no members of node " + r.node);
            r.children.add(readResponse(data));
        }
        return r;
    }

    // Prints the values one a line; a structure's members below its name, a field's items as
    // Name[k] with their members below. A container unit's members are its nested 200, in order.
    static void print(Response r, String indent) {
        int child = 0;
        for (int i = 0; i < r.ids.size(); ++i) {
            long id = r.ids.get(i);
            if (child < r.children.size() && r.children.get(child).node == id) {
                Response members = r.children.get(child++);
                boolean field = !members.ids.isEmpty() && ITEMS.containsAll(members.ids);
                if (field) {
                    for (int k = 0; k < members.children.size(); ++k) {
                        System.out.println(indent + nameOf(id) + "[" + k + "]");
                        print(members.children.get(k), indent + "  ");
                    }
                } else {
                    System.out.println(indent + nameOf(id));
                    print(members, indent + "  ");
                }
            } else {
                System.out.println(indent + nameOf(id) + " = " + r.values.get(i));
            }
        }
    }

    static String nameOf(long node) { return NAMES.getOrDefault(node, "node " + node); }

    static String errorText(Connection c) throws ProtocolException {
        long type = c.readLong();
        long code = c.readLong();
        return "error type " + type + ", code 0x" + Long.toHexString(code);
    }

    // The error report (400) that the error connection holds.
    static String reportOn(Connection errors) throws ProtocolException {
        errors.expect(ERROR);
        return errorText(errors);
    }

    static byte[] utf16(String text) { return text.getBytes(StandardCharsets.UTF_16LE); }

    /** What a connection read that the protocol does not allow, or a connection lost. */
    static class ProtocolException extends Exception {
        private static final long serialVersionUID = 1;

        ProtocolException(String message) { super(message); }
    }

    /** A message to the runtime: 64-bit big-endian integers and data units. */
    static class Message {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();

        Message(long id) { add(id); }

        Message add(long value) {
            for (int i = 0; i < 8; ++i) bytes.write((int) (value >>> (56 - 8 * i)));
            return this;
        }

        // Data units (id 1000): each ends with the byte length of the next one's text (the head
        // before them carries the first one's).
        void units(byte[][] texts, long[] ids) {
            for (int i = 0; i < texts.length; ++i) {
                add(1000).add(ids[i]);
                bytes.write(texts[i], 0, texts[i].length);
                add(i + 1 < texts.length ? texts[i + 1].length : 0);
            }
        }
    }

    /** One memory socket to a port of the runtime, read in whole fields. */
    static class Connection {
        final JKVTJNISocket socket;
        int port;  // of the runtime, once connecting

        Connection(JKVTJNISocket socket) { this.socket = socket; }

        // What went wrong, beside the port it went wrong on.
        ProtocolException failure(String what) {
            return new ProtocolException("in-process runtime, port " + port + ": " + what);
        }

        void connect(int port) throws ProtocolException {
            this.port = port;
            if (!socket.jniCreate(port)) throw failure("no connection");
        }

        void send(Message message) throws ProtocolException {
            byte[] b = message.bytes.toByteArray();
            if (socket.jniSend(b, 0, b.length, 0, TIMEOUT_SECONDS) != b.length) throw failure("send failed");
        }

        byte[] read(long count) throws ProtocolException {
            if (count < 0 || count > (1 << 20)) throw failure("length " + count + " out of range");
            byte[] b = new byte[(int) count];
            for (int have = 0; have < b.length;) {
                int n = socket.jniReceive(b, have, b.length - have, 0, TIMEOUT_SECONDS);
                if (n <= 0) throw failure("connection lost or no answer in " + TIMEOUT_SECONDS + " s");
                have += n;
            }
            return b;
        }

        long readLong() throws ProtocolException {
            byte[] b = read(8);
            long v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | (b[i] & 0xFF);
            return v;
        }

        String readUtf16(long byteCount) throws ProtocolException {
            return new String(read(byteCount), StandardCharsets.UTF_16LE);
        }

        String readText() throws ProtocolException { return readUtf16(readLong()); }

        // A value or unit text of a response unit: the runtime writes an empty text as a lone
        // zero character (two zero bytes), which ends the text and is not part of it.
        String readUnitText(long byteCount) throws ProtocolException {
            String text = readUtf16(byteCount);
            return text.equals("\0") ? "" : text;
        }

        // The id of the next message, or null when none begins within the time-out.
        Long nextId() throws ProtocolException {
            byte[] b = new byte[8];
            if (socket.jniReceive(b, 0, 1, 0, TIMEOUT_SECONDS) != 1) return null;
            System.arraycopy(read(7), 0, b, 1, 7);
            long v = 0;
            for (int i = 7; i >= 0; --i) v = (v << 8) | (b[i] & 0xFF);
            return v;
        }

        void expect(long id) throws ProtocolException {
            long got = readLong();
            if (got != id) throw failure("expected message " + id + ", got " + got);
        }
    }
}
