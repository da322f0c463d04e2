#pragma once
/* The ISDN driver's connection context (one per communication process), the
   loading of and registration with the CAPI 2.0 library, the semaphores
   through which the message thread and the driver's operations meet, the
   disconnect, the stop check and the driver's trace lines.  The driver lock
   is one process-wide re-entrant lock; everything else a context shares
   between its two threads is an atomic field or goes through a semaphore. */
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "comm/drivers/isdn/rplxcapimsg.h"
#include "comm/line/rplx.h"

/* The five calls of CAPI 2.0. */
typedef unsigned (*CapiRegisterFn)(unsigned, unsigned, unsigned, unsigned, unsigned *);
typedef unsigned (*CapiReleaseFn)(unsigned);
typedef unsigned (*CapiPutFn)(unsigned, void *);
typedef unsigned (*CapiGetFn)(unsigned, void **);
typedef unsigned (*CapiWaitFn)(unsigned);

struct CapiKit {
  CapiRegisterFn reg;
  CapiReleaseFn release;
  CapiPutFn put;
  CapiGetFn get;
  CapiWaitFn wait;
};

/* The seven semaphores of a context. */
enum CapiSemId {
  CAPI_SEM_LISTEN = 0, /* hListenEvent */
  CAPI_SEM_CONNECT,    /* hConnectEvent */
  CAPI_SEM_CONNECT_I,  /* hConnect_IEvent */
  CAPI_SEM_DATA,       /* a received block waits in p_data_tmp */
  CAPI_SEM_NODATA,     /* hNoDataEvent */
  CAPI_SEM_SEND,       /* hSendEvent: free send-window slots */
  CAPI_SEM_ACKN,       /* hAcknEvent: the block was taken */
  CAPI_SEM_COUNT
};

#define CAPI_WAIT_OK 0
#define CAPI_WAIT_TIMEOUT 258 /* the system's wait time-out value */

#define CAPI_ROLE_SENDER 0
#define CAPI_ROLE_RECEIVER 1

#define CAPI_DATA_TMP 4096    /* hand-over buffer of one received block */
#define CAPI_SEND_WINDOW 7    /* unconfirmed DATA_B3_REQ */
#define CAPI_NUMBER_DIGITS 39 /* party numbers kept, without the NUL */

/* Counting semaphores with a maximum (a release beyond it is ignored), all
   under one mutex so that a wait may take from either of two. */
class CapiSignals {
 public:
  CapiSignals();
  void release(int id);
  /* 0 when one count was taken, CAPI_WAIT_TIMEOUT after ms milliseconds. */
  int wait(int id, int ms);
  /* Takes from the first of ids (in order) that has a count: 0 and *which,
     or CAPI_WAIT_TIMEOUT. */
  int wait_any(const int *ids, int n, int ms, int *which);
  bool try_take(int id);
  int count(int id);
  /* The message thread's end, awaited by ExitCapiDriver. */
  void set_thread_running(bool running);
  bool wait_thread_end(int ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_[CAPI_SEM_COUNT];
  int max_[CAPI_SEM_COUNT];
  bool thread_running_ = false;
};

/* One unconfirmed DATA_B3_REQ block: its copy lives until its DATA_B3_CONF. */
struct CapiSendSlot {
  int in_use;
  uint16_t handle;
  std::vector<uint8_t> data;
};

struct CapiCtx {
  pthread_t tidMsgThread;
  int thread_started;
  std::unique_ptr<CapiSignals> sig;  /* the seven semaphores while registered */
  void *library;
  CapiKit kit;                        /* the five entry points */
  uint16_t appl_id;                   /* 0: not registered */
  int32_t msg_buffer_size;
  uint16_t req_num;                   /* message number of the next request */
  std::atomic<uint16_t> ind_num;      /* of the last indication */
  uint16_t data_handle;               /* of the next DATA_B3_REQ */
  std::atomic<uint16_t> rx_data_handle;
  int32_t bytes_sent;
  std::atomic<int32_t> ack_result;    /* 0, 258, or the wait's error */
  std::atomic<int32_t> iExitMessageHandler;
  std::atomic<int32_t> conn_state;    /* 1 created, 2 X.25 up, 5 disconnected */
  char own_number[80];
  std::atomic<int16_t> connected;
  int32_t card_type;
  int32_t reg_count;
  int32_t timeout;                    /* seconds */
  int32_t controller;
  std::atomic<int32_t> charges;
  std::atomic<int32_t> plci;          /* controller bits 0-7, PLCI bits 8-15 */
  std::atomic<int32_t> plci_state;    /* 0, 1, 4, 10 */
  std::atomic<int32_t> ncci;          /* PLCI bits 0-15, NCCI bits 16-31 */
  std::atomic<int32_t> b3_state;      /* 0, 2, 10 */
  std::atomic<int32_t> busy_plci;     /* incoming call being rejected as busy */
  uint8_t b_protocol[CAPI_CTX_STRUCT];
  uint8_t ncpi[CAPI_CTX_STRUCT];
  uint16_t cip_value;                 /* 2 */
  uint16_t d_channel;                 /* 1: X.25 in the D channel */
  int32_t tei;
  int32_t receiver;
  std::atomic<int32_t> disc_answered; /* DISCONNECT_RESP sent */
  std::atomic<int32_t> last_isdn_error;
  std::atomic<int32_t> s_iDiscDiag;
  std::atomic<int32_t> b3_disc_reason;
  char own_name[21];                  /* "S_<pid>" or "R_<pid>" */
  std::vector<uint8_t> p_data_tmp;    /* CAPI_DATA_TMP bytes while registered */
  std::atomic<int32_t> rx_length;
  std::atomic<int32_t> more_data;
  std::atomic<int32_t> rx_overflow;   /* a DATA_B3_IND above 4,096 bytes cleared the call */
  int32_t packet_size;                /* 128, 256, 512, 1024 */
  uint8_t packet_code;                /* 7 to 10 */
  char called_number[41];
  char calling_number[41];
  char called_x25[41];
  char calling_x25[41];
  int32_t dial_count;
  int32_t dial_pause;                 /* seconds */
  int32_t listen_period;              /* milliseconds */
  std::atomic<int32_t> x25_cause;
  std::atomic<int32_t> x25_diag;
  char x25_userdata[255];
  char x25_facilities[219];
  char isdn_prot[9];
  char isdn_fac[219];
  char isdn_usrdt[255];
  char calling_party[41];
  int32_t EFlg_ESID_send;
  std::atomic<int32_t> clear_received;
  int32_t detach_count;
  int32_t d_announced;                /* a sender set DEACT_COM for its TEI */
  std::atomic<int32_t> call_action;
  CapiSendSlot slots[CAPI_SEND_WINDOW];
  std::mutex slot_mutex;              /* the slots, between send and DATA_B3_CONF */
};

extern "C" {

/* The driver lock: one process-wide re-entrant lock. */
void CapiDriverLock(void);
void CapiDriverUnlock(void);

/* A zero-filled context from the line layer's XP record (a sender's is the
   partner's record, with the own ISDN number and X.25 address in its LOCAL_
   fields; a receiver's is the own row served).  Connection state 1.
   0, 99 for a null argument, or 2101188 when it cannot be allocated. */
int CapiCtxCreate(CapiCtx **out, int role, const X25LineParms *parms);
void CapiCtxFree(CapiCtx *ctx);

/* Loads the kit, registers and starts the message thread.  0 when already
   registered (nothing changes); 2101103, 99, 2101105 or 2101102. */
int InitCapiDriver(CapiCtx *ctx);
/* Releases CAPI, ends the message thread, unloads the kit. */
void ExitCapiDriver(CapiCtx *ctx);
/* Clears the X.25 connection and the call (cause goes into the clear NCPI);
   after ESID waits for the partner's clear, 20 pauses of 500 ms at most. */
void CapiDisconnect(CapiCtx *ctx, int cause);
/* The transmitter's stop (97) or end (98) request, or the process's
   interrupt (97), within ms milliseconds; 0, or an error of the
   stop-request service.  Every fixed wait of the
   driver (its pauses of one second, of the dial pause, of 60 seconds) is
   this call, so a test that replaces it does not sit through them. */
int CapiCheckStop(CapiCtx *ctx, int ms);
void CapiWakeAll(CapiCtx *ctx);
void CapiDrainSignals(CapiCtx *ctx);
/* The block of one DATA_B3_REQ copied into a free slot until its
   DATA_B3_CONF frees it: 0, or 99 when no slot is free. */
int CapiSlotTake(CapiCtx *ctx, uint16_t handle, const uint8_t *data, int length, const uint8_t **copy);
void CapiSlotFree(CapiCtx *ctx, uint16_t handle);
/* Frees every slot: the X.25 connection is gone, no DATA_B3_CONF follows. */
void CapiSlotFreeAll(CapiCtx *ctx);

/* Trace lines: CapiTrace only at the driver's trace level 4 or more, to
   standard output and the line log; CapiTraceAlways to the line log. */
void CapiTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void CapiTraceAlways(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* The driver's copy of LITRACELVL. */
void CapiSetTraceLevel(int level);
int CapiTraceLevel(void);
/* Catalogue message of group LINE with the context's own name first and one
   or two texts (null: fewer arguments). */
void CapiLog(const CapiCtx *ctx, const char *name, const char *text1, const char *text2);
/* A pause of ms milliseconds (the disconnect's waits). */
void CapiPause(int ms);

/* Seams for tests.  A null argument restores the default: the kit loaded
   from the installation's library directory, rpltLineLog, rpxlog, nanosleep. */
void CapiSetLibraryPath(const char *path);
void CapiSetKitForTest(const CapiKit *kit);
void CapiSetTraceWriter(void (*writer)(const char *line));
void CapiSetLogWriter(void (*writer)(const char *name, const char *own, const char *text1, const char *text2));
void CapiSetPauseForTest(void (*pause)(int ms));
/* Replaces the wait of CapiCheckStop (its result is the stop check's). */
void CapiSetStopCheckForTest(int (*check)(int ms));

}  // extern "C"

/* Holds the driver lock for a scope. */
class CapiLockGuard {
 public:
  CapiLockGuard() { CapiDriverLock(); }
  ~CapiLockGuard() { CapiDriverUnlock(); }
  CapiLockGuard(const CapiLockGuard &) = delete;
  CapiLockGuard &operator=(const CapiLockGuard &) = delete;
};
