/* The messages of zynsp to the operators: catalogue messages of group "SP"
   through the log gateway.  One thread at a time (the event log's state is
   the process's). */
#ifndef ZYN_SERVER_SP_SPLOG_H
#define ZYN_SERVER_SP_SPLOG_H

#ifdef __cplusplus
extern "C" {
#endif

struct SpOptions;

/* Message group of the service's catalogue (data/msg/rmESP.msg). */
#define SP_MSG_GROUP "SP"
/* Sender letter of the service at the log gateway. */
#define SP_LOG_SENDER 'S'

/* Sends the message name of group "SP" with the first count of the texts
   arg1 to arg3.  Nothing is sent (only traced) when options->logConnected is
   not 1 or count lies outside 0 to 3; a failed send is traced.  Always 0. */
int SendLogMsg(const struct SpOptions *options, const char *name, int count, const char *arg1,
               const char *arg2, const char *arg3);

#ifdef __cplusplus
}
#endif
#endif
