// A Java program on the bridge (libKVT_JNI.so) that runs the sample project's status read
// cyclically, its answers kept by the runtime, and fetches them until the sample ECU's standing
// answer (12.34 V) came; then it closes the data connection with the run going:
//
//   java -Djava.library.path=<folder of libKVT_JNI.so> -jar ZovDcCyclicRunJavaClient.jar
//
// Every fetch must be answered by one whole answer (a 400 alone, or 200s and a 201) with nothing
// after it. The session is a project session (the bridge's clients load a project), whose failures
// the runtime reports on the error connection, read after each fetch. It prints, on lines of
// their own:
//   "fetches <per fetch: E for a 400, else its response count>"
//   "values <each response's supply voltage as its unit gives it, in turn>"
//   "reports <each 400 of the error connection as type:code>"
//   "running" once nothing more came on either within 2 s; it then waits for a line "close" on
//   its input,
//   "closed" after the data connection's close; it then waits for the end of its input and
//   ends with 0 after closing its other connections.
// Exit code 1 (with the reason) when something else came or the program could not go on.

import KVT.Communication.JKVTJNISocket;
import KVT.Memory.GlobalMemory;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

public class CyclicRunJavaClient {
    static final String SAMPLE_VOLTAGE = "12.340000";  // the sample table's status answer, after those in turn
    static final long FETCH_PAUSE_MS = 200;  // lets answers gather between fetches

    public static void main(String[] args) throws Exception {
        GlobalMemory.CustomerCode = 7;
        JKVTJNISocket control = new JKVTJNISocket();
        JKVTJNISocket errors = new JKVTJNISocket();
        JKVTJNISocket data = new JKVTJNISocket();
        String failure = run(control, errors, data);
        if (failure != null) BridgeClientWire.failAndExit(failure, data, errors, control);
        errors.jniClose();
        control.jniClose();
        System.exit(0);
    }

    static String run(JKVTJNISocket control, JKVTJNISocket errors, JKVTJNISocket data) throws IOException {
        String failure = BridgeClientWire.openSession(control, errors, data);
        if (failure != null) return failure;
        // Keep up to 100 answers, a request every 50 ms, until stopped.
        if (!BridgeClientWire.send(data, BridgeClientWire.request(BridgeClientWire.EXECUTE_ONLY, 100, 50)))
            return "send failed";

        StringBuilder fetches = new StringBuilder("fetches");
        StringBuilder reports = new StringBuilder("reports");
        List<String> values = new ArrayList<>();
        byte[] probe = new byte[1];
        long deadline = System.currentTimeMillis() + 120000;
        while (!values.contains(SAMPLE_VOLTAGE)) {
            if (System.currentTimeMillis() > deadline) return "no standing answer in time; " + fetches + " " + values;
            try {
                Thread.sleep(FETCH_PAUSE_MS);
            } catch (InterruptedException e) {
                return "interrupted";
            }
            if (!BridgeClientWire.send(data, BridgeClientWire.request(BridgeClientWire.DELIVER, 0xFFFFFFFFL, 0)))
                return "send failed";
            BridgeClientWire.Answer answer = BridgeClientWire.readAnswer(data);
            if (answer == null) return "fetch answer unreadable; " + fetches;
            // The answer was whole: nothing of it, nor of another, may follow.
            if (data.jniReceive(probe, 0, 1, 0, 0) > 0) return "bytes after a fetch's answer; " + fetches;
            if (!readReports(errors, reports)) return "not a 400 on the error connection; " + reports;
            if (answer.error) {
                fetches.append(" E");
                continue;
            }
            fetches.append(' ').append(answer.responses.size());
            for (List<String> response : answer.responses) {
                String value = supplyVoltage(response);
                if (value == null) return "no supply voltage in response " + response;
                values.add(value);
            }
        }
        System.out.println(fetches);
        StringBuilder list = new StringBuilder("values");
        for (String value : values) list.append(' ').append(value);
        System.out.println(list);
        System.out.flush();

        // Nothing is owed: a receive times out; a report still on its way is taken.
        if (data.jniReceive(probe, 0, 1, 0, 2) > 0) return "bytes nobody asked for";
        if (!readReports(errors, reports)) return "not a 400 on the error connection; " + reports;
        System.out.println(reports);
        System.out.println("running");
        System.out.flush();
        BufferedReader input = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        if (!"close".equals(input.readLine())) return "no close asked for";
        data.jniClose();
        System.out.println("closed");
        System.out.flush();
        while (input.readLine() != null) {
        }
        return null;
    }

    // Adds the 400s that came on the error connection so far to `reports`; false when something
    // else came.
    static boolean readReports(JKVTJNISocket errors, StringBuilder reports) {
        for (long id = BridgeClientWire.readLong(errors, 0); id != Long.MIN_VALUE; id = BridgeClientWire.readLong(errors, 0)) {
            if (id != BridgeClientWire.ERROR) return false;
            long type = BridgeClientWire.readLong(errors);
            long code = BridgeClientWire.readLong(errors);
            if (code == Long.MIN_VALUE) return false;
            reports.append(' ').append(type).append(':').append(code);
        }
        return true;
    }

    // The supply voltage of a status answer: its one unit with a decimal fraction (the others
    // are the service id, the identifier and the session's name); null without one.
    static String supplyVoltage(List<String> units) {
        String found = null;
        for (String unit : units) {
            if (!unit.matches("[0-9]+\\.[0-9]+")) continue;
            if (found != null) return null;
            found = unit;
        }
        return found;
    }
}
