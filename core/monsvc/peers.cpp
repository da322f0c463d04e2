// The table through which the command ends and the due-command selection
// call their peers in this folder (peers.h): the peers' own functions by
// default, replaceable as a whole so that a check of these modules can
// record the calls instead of running the monitor log, the statistics, the
// follow-up jobs and the rest.
#include "core/monsvc/peers.h"

#include "core/base/hooks.h"

namespace {

const zyn::mo::Peers kDefaultPeers{rpmlog, rpmcmd, rpmstat, rpmdcm, rpmdb_spout, rpmgaria, checkIE, rpmst, rpmjobs};
zyn::mo::Peers g_peers = kDefaultPeers;

}  // namespace

namespace zyn::mo {

const Peers &peers() { return g_peers; }

void set_peers(const Peers *p) {
  zyn::install_hooks(g_peers, kDefaultPeers, p, &Peers::log, &Peers::cmd, &Peers::stat, &Peers::dcm, &Peers::spout,
                     &Peers::garia, &Peers::check_ie, &Peers::st, &Peers::jobs);
}

}  // namespace zyn::mo
