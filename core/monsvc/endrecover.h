/* Command ends that a monitor stopped half-way (killed, or an end that
   failed after its mark): one pass over what the tables show brings every
   parent to the state its children's ends would have reached.  The
   monitor's thread only. */
#ifndef ZYN_CORE_MONSVC_ENDRECOVER_H
#define ZYN_CORE_MONSVC_ENDRECOVER_H

#ifdef __cplusplus
extern "C" {
#endif

/* One pass.  Ends (rpmecp) every
   - send entry or incoming file in "pn" whose count of ended children is
     complete (CNTACKN reached CNTSK or CNTIZANDSE) and that has no end
     request waiting (an EC row): an incoming file with "d" when one of its
     forwarding send entries was deleted, else "e";
   - delivery that was made and waits for its end ("p" with its mode
     letter) without an end request waiting;
   - send job that still waits for its end-to-end response although the
     response it was matched with (CNQE) has ended or is gone.
   A child's mark and its count are one transaction (ec_mark), so what the
   pass ends has not been ended before; the end itself skips a command that
   has ended meanwhile.  The number of ends started; -1 when a table could
   not be read (the pass is then due again). */
int rpm_finish_ends(void);

/* Notes that an end stopped after its mark (its parent's end may be
   undone), so that the next rpm_finish_ends_due runs the pass. */
void rpm_ends_unfinished(void);

/* Runs the pass when an end was noted as unfinished since the last pass:
   its result; 0 when none was due. */
int rpm_finish_ends_due(void);

#ifdef __cplusplus
}
#endif
#endif
