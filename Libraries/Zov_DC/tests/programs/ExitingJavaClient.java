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

public class ExitingJavaClient {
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
        if (failure != null) BridgeClientWire.failAndExit(failure, data, errors, control);
        System.out.println("exiting");
        System.out.flush();
        if (args[0].equals("exit")) System.exit(0);
        if (args[0].equals("halt")) Runtime.getRuntime().halt(0);
        // "return": the sockets stay open, the run goes on.
    }

    // A session with the sample project whose data connection runs the status read cyclically;
    // null once its first answer is buffered, else what went wrong.
    static String setRunGoing(JKVTJNISocket control, JKVTJNISocket errors, JKVTJNISocket data) {
        String failure = BridgeClientWire.openSession(control, errors, data);
        if (failure != null) return failure;
        // Buffer 4, every 20 ms, priority 0: repeated until stopped.
        if (!BridgeClientWire.send(data, BridgeClientWire.request(BridgeClientWire.EXECUTE_ONLY, 4, 20)))
            return "send failed";
        long deadline = System.currentTimeMillis() + 60000;
        while (System.currentTimeMillis() < deadline) {
            if (!BridgeClientWire.send(data, BridgeClientWire.request(BridgeClientWire.DELIVER, 0xFFFFFFFFL, 0)))
                return "send failed";
            BridgeClientWire.Answer answer = BridgeClientWire.readAnswer(data);
            if (answer == null || answer.error) return "delivery unreadable";
            if (!answer.responses.isEmpty()) return null;
            try {
                Thread.sleep(20);
            } catch (InterruptedException e) {
                return "interrupted";
            }
        }
        return "the cyclic run brought no answer";
    }
}
