// The table through which the command ends and the due-command selection
// call their peers in this folder (peers.h): the peers' own functions by
// default, replaceable as a whole so that a check of these modules can
// record the calls instead of running the monitor log, the statistics, the
// follow-up jobs and the rest.
#include "core/monsvc/peers.h"

namespace {

const zyn::mo::Peers kDefaultPeers{rpmlog, rpmcmd, rpmstat, rpmdcm, rpmdb_spout, rpmgaria, checkIE, rpmst, rpmjobs};
zyn::mo::Peers g_peers = kDefaultPeers;

}  // namespace

namespace zyn::mo {

const Peers &peers() { return g_peers; }

void set_peers(const Peers *p) {
  g_peers = kDefaultPeers;
  if (p == nullptr) return;
  if (p->log != nullptr) g_peers.log = p->log;
  if (p->cmd != nullptr) g_peers.cmd = p->cmd;
  if (p->stat != nullptr) g_peers.stat = p->stat;
  if (p->dcm != nullptr) g_peers.dcm = p->dcm;
  if (p->spout != nullptr) g_peers.spout = p->spout;
  if (p->garia != nullptr) g_peers.garia = p->garia;
  if (p->check_ie != nullptr) g_peers.check_ie = p->check_ie;
  if (p->st != nullptr) g_peers.st = p->st;
  if (p->jobs != nullptr) g_peers.jobs = p->jobs;
}

}  // namespace zyn::mo
