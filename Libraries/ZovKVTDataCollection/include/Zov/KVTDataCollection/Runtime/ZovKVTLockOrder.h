#pragma once
// The one order of the locks that a service request passes through, across the runtime's
// classes and the bus stack's libraries, from the data port's receive to the bus and back.
// A thread that holds a lock of one step takes locks of later steps only; the leaves take no
// other lock under them. Each class keeps the order of its own locks beside their declaration;
// the libraries of the bus stack, which the runtime loads by name, point here for the whole.
//
// A request of a data connection
//  1. Receive. The connection's receive lock (KVTComProtocoll, recursive), held on the serving
//     thread while a message's handler runs. A 100 only queues its requests for the service
//     thread (the logical channel's state lock, a leaf); a 110, 605 or close, and a 100 that
//     delivers, take the locks of steps 2 and 9 below it.
//  2. Execute. The logical channel's execute lock (CZovKVTLogicalChannel), around each
//     execution of the service thread and around a data-port worker's variant query (which
//     CZovKVTChannelDataPort takes through the channel's hooks). Under it the connection
//     managers' session locks are taken for look-ups and let go at once.
//  3. Project. The session's project use (CZovKVTControlChannel::ProjectUse: a gate that a
//     replacement of the project waits on with a time-out, before it takes the project lock),
//     then the session's project lock (CZovKVTControlChannel, recursive): held while the
//     project entry and the ODX service are looked up, and again while the answers are
//     converted; let go before the engine runs.
//  4. ODX container. The reader/writer lock of the session's ODX container
//     (CZovODXDiagLayerContainer::GetLock, a Zov::Lock::CSrwLock): exclusive under the
//     project lock to load an ECU variant; shared around the engine's execution, after the
//     project lock was let go; shared under the project lock while answers are converted.
//     Never taken exclusive while held shared: the engine lets its shared hold go to load a
//     variant, then takes it again. A cache key, held across one execution, comes before it:
//     a request that waits for another execution's key lets its shared hold go for the wait,
//     since that execution may load a variant. Under it: the session's response cache (cache
//     lock, then key lock), the data port's session lock (priority-5 pause, then the channels' state
//     locks), the ODX reader's own locks, and the comparam mutex around the nets-to-baud-rates
//     map (ZovKVTNetBaudrateMap.h: a leaf, never held across a library call).
//  5. Pass-through library (ZOV00132). The channel table's lock, around the look-up and the
//     marking of a channel (and a connect's loading of the protocol layer), never across a
//     channel's operation; a channel's answer lock, a leaf.
//  6. Protocol layer (ZovProt). The layer lock, around a slot's state and across a protocol
//     library's configuration and filter calls (so before step 7), never across a request,
//     which the slot's worker runs without it; the result lock, never held with the layer lock;
//     a slot's library guard, shared across a response read, exclusive while the protocol
//     library is loaded or unloaded.
//  7. Protocol library (ISO 15765). A handle's lock, across its configuration (a connect's CAN
//     driver calls included) and around its answer, not across the request's exchange on the
//     bus; the cross-process request queue's named mutex, around each change of its table, and
//     under it the entry events' lock. The turn in the queue, which a request keeps across its
//     exchange on the bus, is a ticket in the table, not a lock. The owed answers' lock: a leaf.
//  8. Bus. The CAN driver access object's text lock, a leaf; in the CAN driver the real-bus
//     bridges' lock, then one net's cross-process bus mutex (never two nets' at once: coupled
//     nets get the frames after the sender's net was let go), and nothing under it; the
//     couplings view lock, then the coupling table's mutex; the handle table lock and a handle's
//     instruction lock, leaves.
//
// The way back
//  9. Delivery (the serving thread's handler of a 100 that delivers) and error reports (the
//     service thread and the data-port workers, mostly under step 2): the logical channel's
//     response lock, structure lock and send lock, in this order; or the error connection
//     manager's session lock, then the error connection's send lock. Then the connection's send
//     side (KVTComProtocoll's out lock), then the socket layer's locks, all of them leaves.
//
// Beside the chain: a connection manager's list lock, then its session lock (accepting); the
// ping port's use of the control port (CZovKVTPingConnectionManager, a reader/writer lock held
// shared while a ping restarts its application's heartbeat), then the heartbeat timer map's lock
// (ZovKVTThreadConnectionManager.cpp, taken by the handlers and workers of a connection, under
// step 1 at most), then a manager's session lock. Leaves, taken
// anywhere: the runtime's log, the logical channel's state and buffer locks, the response
// buffers' locks and the platform's event and message queue locks.
//
// The thread build checks this order: scripts/test --tsan runs LockChainTest
// (tests/Runtime/LogicalChannelTest.cpp), in which two sessions take their requests through
// every step at once, to a simulated ECU on a virtual CAN net; ThreadSanitizer reports any two
// locks that it saw taken in both orders. It sees the locks of this process only, and not the
// comparam mutex, the project use gate and the queue's turn, which are made of condition
// variables and shared memory rather than of mutexes.
