#pragma once
// One handle's session: owns the CAN channel, the UDS client on it and the tester-present
// worker; applies the parameter record before each action, runs the action through its
// dispatcher on the caller's thread and maps service failures to the library's result codes.

#include "ActionRecords.h"
#include "ImageFile.h"
#include "CanChannel.h"
#include "Iso14229.h"
#include "Protocol.h"
#include "WorkerThread.h"

#include <condition_variable>
#include <initializer_list>
#include <mutex>

namespace Zov::UdsDownload {

class CFenrowProtocol : public CProtocol {
  public:
    explicit CFenrowProtocol(const CanAccess& access, CanChannelTimings timings = {});
    ~CFenrowProtocol() override;

    int32_t Action(uint32_t code, const char16_t* text, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                   uint32_t paramsSize, const uint8_t* params, uint32_t dataSize, void* data) override;

    // The library result for a failed service (client result and its kept transport error).
    int32_t MapResult(int clientResult);

    CCanChannel& Channel() { return channel_; }
    CISO14229& Client() { return client_; }
    bool KeepSession() const { return keepSession_; }
    bool TesterPresentRunning() const { return testerPresent_.IsRunning(); }

  protected:
    void InterruptWork() override { client_.RequestAbort(); }
    void ResetInterrupt() override { client_.ClearAbort(); }

  private:
    int32_t Dispatch(uint32_t code, const char16_t* text, uint32_t baudRate, uint32_t net, uint32_t timeValue,
                     uint32_t dataSize, void* data);
    // 0, or the result of an action whose record is refused before anything is done.
    int32_t RecordRefusal(uint32_t code, const uint8_t* record) const;
    int32_t ApplyParameters(uint32_t timeValue, uint32_t baudRate, uint32_t net);
    // Closes the channel and applies the parameters again: a fresh address-claim round.
    int32_t Reopen(uint32_t timeValue, uint32_t baudRate, uint32_t net);

    void StartTesterPresent();
    void StopTesterPresent();
    void TesterPresentLoop();

    // Actions of single services and waiting.
    int32_t Wait(uint32_t timeValue);
    int32_t NodeNames(uint8_t* record, uint32_t timeValue, uint32_t baudRate, uint32_t net);
    int32_t ReadIdentifier(const uint8_t* record);
    int32_t WriteIdentifier(const uint8_t* record);
    int32_t RoutineControl(const uint8_t* record);

    // Flash sequence.
    int32_t Prepare(const uint8_t* record, bool ownKeyAction);
    int32_t PrepareList(const uint8_t* record);
    int32_t Download(const char16_t* path, const uint8_t* record, uint32_t size);
    int32_t Finish(bool checkDependencies, bool defaultSession);
    int32_t Unlock(uint8_t level, void* keyFunction);
    int32_t Fingerprint();
    // A request without data of interest; 0 or the client's result.
    int SimpleRequest(std::initializer_list<uint8_t> bytes, bool physical);
    // A routine whose status record must be the single byte 0.
    int32_t CheckedRoutine(uint16_t routine, const uint8_t* option, uint32_t length);

    // Session, scan and file transfer.
    // The loop of hold session (learn mode, hold time) and wait for the ECU.
    int32_t SessionLoop(uint8_t session, uint32_t totalTimeout, uint32_t answerTimeout, bool hold, uint32_t holdTime);
    int32_t Scan(uint8_t* record, uint32_t timeValue, uint32_t baudRate, uint32_t net);
    int32_t FileTransfer(uint8_t* record);

    CCanChannel channel_;
    CISO14229 client_;
    ActionCommParams params_;
    uint32_t openBaudRate_ = 0;
    uint32_t openNet_ = 0;
    bool keepSession_ = false;
    // The last loaded image, kept until the next download.
    SegmentList image_;
    uint32_t imageStart_ = 0;
    uint64_t imageSpan_ = 0;

    CWorkerThread testerPresent_{"uds-tester"};
    std::mutex testerMutex_;
    std::condition_variable testerCv_;
    bool testerOn_ = false;
    uint32_t testerInterval_ = 0;
    bool testerPadding_ = false;
    uint8_t testerPaddingByte_ = 0;
};

}  // namespace Zov::UdsDownload
