package KVT.Fixtures;

import KVT.Communication.NativeTraceLogger;
import java.lang.ref.WeakReference;

/** Loggers that the trace natives have seen but that never traced. */
public class IdleLoggers {
    /**
     * Asks a logger that never traced whether it traces, for frames, and to stop, then drops it:
     * true when the collector could take it afterwards (nothing the natives kept holds it).
     */
    public static boolean collectedAfterAsking() throws InterruptedException {
        NativeTraceLogger logger = new NativeTraceLogger();
        logger.isTracing();
        logger.getTraceMessages(1, 0);
        logger.stopTracing();
        WeakReference<NativeTraceLogger> ref = new WeakReference<>(logger);
        logger = null;
        for (int i = 0; i < 50 && ref.get() != null; ++i) {
            System.gc();
            Thread.sleep(20);
        }
        return ref.get() == null;
    }
}
