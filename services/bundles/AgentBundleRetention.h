#pragma once

// How long "Velto Agent Exports" keeps the bundles agents build. Every bridge process is a new
// session with its own 16 bundles, so without a bound the folder would grow with every agent
// client start. It keeps the newest 64 bundles, and besides those every bundle that a running
// session wrote: its agent may still be working from it, or the student may be about to hand
// it over. Older bundles are removed after each new one is written.
//
// Which sessions run is told by leases: each session that writes a bundle holds a lease file
// ".velto-agent-session-<UUID>.lease" in the export folder, locked (flock) for as long as the
// session lives and listing the bundles it wrote and the one it is writing. A lease that can be
// locked belongs to a session that ended, however it ended (the system drops a lock with its
// process), and is removed. Claiming a bundle, creating a lease and removing old bundles all
// happen under ".velto-agent-exports.lock", so a bundle is claimed before its folder can appear
// and a lease is locked before anyone can look at it.
//
// Only folders named by a bundle's upper-case UUID text are bundles; nothing else in the
// folder (the student's own exports, staging folders, other files) is ever touched.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Uuid.h"

namespace velto {

// Bundles "Velto Agent Exports" keeps besides those of running sessions.
inline constexpr std::size_t kAgentBundlesKept = 64;

// One session's claim on the bundles it writes. Created empty; the lease file appears with the
// first claim. Destroying it removes the lease file and releases the lock; a process that dies
// without that leaves a lease that the next removal of old bundles finds unlocked and removes.
class AgentBundleLease {
  public:
    AgentBundleLease() = default;
    AgentBundleLease(const AgentBundleLease&) = delete;
    AgentBundleLease& operator=(const AgentBundleLease&) = delete;
    ~AgentBundleLease();

    // Claims a bundle about to be written in the export folder, so that no removal of old
    // bundles takes it while this session lives. Creates the lease there when this session has
    // none in that folder (the first bundle, or the folder was replaced since). The file
    // system's errors pass through; then nothing is claimed.
    void claim(const Folder& exportsFolder, const Uuid& bundleID);
    // Gives up the claim on a bundle whose build failed.
    void release(const Uuid& bundleID);

  private:
    // Whether this session's lease file is the one at its name in `exportsFolder`.
    bool holdsLeaseIn(const Folder& exportsFolder) const;
    // A new lease file in `exportsFolder`, locked; the old one, if any, removed.
    void createLease(const Folder& exportsFolder);
    // Rewrites the lease file with the claimed bundles.
    void write() const;

    std::optional<Folder> folder_;
    FileDescriptor file_;
    std::string name_;
    std::vector<Uuid> bundles_;
};

// Removes the bundles of the export folder beyond the newest kAgentBundlesKept (by the
// modification time of their folders) that no running session claims, and the leases of
// sessions that ended. A bundle that cannot be removed is left for the next time. Failures to
// lock or list the folder pass through.
void removeOldAgentBundles(const Folder& exportsFolder);

}  // namespace velto
