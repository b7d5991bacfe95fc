#pragma once
// Manager of the control port (the base port): each accepted client is a new session, served by
// a control channel on a thread of its own. Keeps the ODX and project folders that the control
// channels load from, and tells the host when it may have become idle.

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadConnectionManager.h>

#include <string>

class CZovKVTControlConnectionManager : public CZovKVTThreadConnectionManager {
public:
    // Registry key of the folders, under the settings registry.
    static constexpr const char* kSettingsKey = "SOFTWARE\\Brennack\\ZovDataCollection";

    // idleTime in ms; negative: no idle shutdown. Reads the folders and posts the idle time.
    CZovKVTControlConnectionManager(IZovKVTMain* main, unsigned int port,
                                    Zov::KVT::Communication::ISocketFactory* factory, int idleTime);
    ~CZovKVTControlConnectionManager() override;

    virtual std::u16string GetProjectDirectory() const { return m_projectDirectory; }
    virtual std::u16string GetOdxDirectory() const { return m_odxDirectory; }
    // The registry values "ODXDirectory" and "ProjectDirectory" of the settings key; empty when
    // missing.
    virtual std::u16string ReadOdxDirectory();
    virtual std::u16string ReadProjectDirectory();
    // Posts WM_SET_IDLE_TIMER with the idle time to the host window when the idle time is 0 or
    // more and the host has a window.
    virtual void PostIdleTime(int idleTime);
    int GetIdleTime() const { return m_idleTime; }

    // The priority of the session's data connection with this configuration id (2 when the
    // session is unknown), asked of its control channel under the session table's lock.
    unsigned int GetChannelPriority(int64_t session, int64_t configurationId);

protected:
    CZovKVTThreadChannel* NewChannel() override;
    void OnSessionRemoved() override { PostIdleTime(m_idleTime); }

private:
    std::u16string m_odxDirectory;
    std::u16string m_projectDirectory;
    int m_idleTime;
};
