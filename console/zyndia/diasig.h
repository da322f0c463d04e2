/* The dialog's Ctrl-C: SIGINT (and SIGTERM, the stop request of a service
   manager) sets the automaton's fatal flag and the Ctrl-C flag, so that the
   dialog ends through its table's fatal rows and then says why. */
#ifndef ZYN_CONSOLE_ZYNDIA_DIASIG_H
#define ZYN_CONSOLE_ZYNDIA_DIASIG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the handler, which stays installed for every further signal.
   0; -1 when it cannot be installed. */
int dia_catch_sigint(void);
/* 1 once a signal came, else 0. */
int dia_ctrl_c(void);

#ifdef __cplusplus
}
#endif
#endif
