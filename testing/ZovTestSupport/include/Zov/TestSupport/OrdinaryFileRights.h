#pragma once
// The file rights of an ordinary user for the calling thread while the object lives: the
// capabilities with which the superuser reads, writes and searches past permission bits are set
// aside, so that a folder a test locks locks the test out whoever runs it. For a user who has
// none of them it changes nothing. Capabilities belong to a thread: threads started before keep
// theirs, threads the caller starts meanwhile get the reduced set.

namespace Zov::TestSupport {

class OrdinaryFileRights {
  public:
    OrdinaryFileRights();
    ~OrdinaryFileRights();
    OrdinaryFileRights(const OrdinaryFileRights&) = delete;
    OrdinaryFileRights& operator=(const OrdinaryFileRights&) = delete;

  private:
    unsigned m_effective = 0;  // the first word of the effective set before
    bool m_changed = false;
};

}  // namespace Zov::TestSupport
