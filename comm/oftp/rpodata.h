/* DATA exchange buffers and the credit window: records packed into
   subrecords on the sending side, subrecords unpacked into records on the
   receiving side, the CDT rule of both, and the negotiation of the session's
   limits.  The core (DataPacker, DataUnpacker, CreditWindow) is pure state
   over buffers; the engine's glue keeps one process-wide instance of each.
   One thread. */
#ifndef ZYN_COMM_OFTP_RPODATA_H
#define ZYN_COMM_OFTP_RPODATA_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/oftp/rpoevent.h"
#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

namespace zyn::oftp {

/* A DATA buffer on the wire:

   offset size meaning
   0      1    'D' (or 'Z', the variant a partner announces with a first 'Z'
               in its SSIDUSER)
   1      n    whole subrecords, up to the exchange buffer size

   A subrecord:

   offset size  meaning
   0      1     header: bit 7 end of record, bit 6 compressed, bits 0-5 the
                count (1..63; 0 only in the header 0x80 of an empty record)
   1      count the bytes (uncompressed), or
   1      1     the one byte that stands for count repetitions (compressed) */
inline constexpr std::uint8_t kSubEndOfRecord = 0x80;
inline constexpr std::uint8_t kSubCompressed = 0x40;
inline constexpr std::uint8_t kSubCountMask = 0x3F;
inline constexpr std::size_t kSubMaxCount = 63;
inline constexpr char kDataLetter = 'D';
inline constexpr char kZLetter = 'Z';

/* Smallest exchange buffer the packer works with: the letter and one
   subrecord of one byte need 3. */
inline constexpr std::size_t kMinDataBuffer = 3;
/* Record buffer of a received 'T' or 'U' file, and of an 'F' or 'V' file
   announced with record length 0. */
inline constexpr std::size_t kStreamRecordBuffer = 1024;

/* Receiver codes of a record: one of a 'D' buffer, one of a 'Z' buffer. */
inline constexpr int kRecordKindData = 13;
inline constexpr int kRecordKindZ = 11;

/* Results are those of the engine (comm/oftp/rpoevent.h): RPO_RC_OK;
   RPO_RC_INVALID, a received record that does not fit its format;
   RPO_RC_ESID, an ESID was sent in place of the exchange; RPO_RC_ERROR, a
   protocol, state or memory error; and the line layer's, passed on. */

/* ESID reason sent when a received DATA buffer breaks its framing. */
inline constexpr int kEsidInvalidCommand = 6;

/* Which subrecords carry the end-of-record bit, by the file's format. */
enum class RecordEnd : std::uint8_t {
  kEveryRecord, /* 'F' and 'V' */
  kNever,       /* 'T' */
  kLastPiece,   /* 'U': only the last piece of the file */
};

/* The rule of the SFIDFMT letter in *rule; 0, or RPO_RC_ERROR for a letter
   other than F, V, T, U (rule untouched). */
ZYN_NODISCARD int RecordEndOf(char format, RecordEnd *rule);

/* The limits each side offers in its SSID. */
struct OftpLimits {
  long credit;      /* SSIDCRED */
  long buffer_size; /* SSIDSDEB */
  int level;        /* SSIDLEV */
};

/* The limits the session goes on with: each the smaller of the two sides'.
   The responder answers with them and the initiator, taking the smaller of
   its own and the answer's, ends with the same values. */
OftpLimits NegotiateLimits(const OftpLimits &own, const OftpLimits &partner);

/* The credit window of one side: how many DATA buffers may still pass before
   a CDT.  Opened with the negotiated credit when a file is accepted. */
class CreditWindow {
 public:
  void Open(long credit) {
    credit_ = credit;
    counter_ = credit;
  }
  /* True when the next buffer is the last of the window: the sender sends it
     expecting an answer and waits for the CDT; the receiver answers it with
     a CDT.  A credit below 1 (never negotiated by a valid SSID) makes every
     buffer the last, so that the sender still waits. */
  bool LastOfWindow() const { return counter_ <= 1; }
  /* One buffer passed inside the window. */
  void Spend() { --counter_; }
  /* A CDT passed: the next window is open. */
  void Refill() { counter_ = credit_; }
  /* Takes over a window kept elsewhere (the engine's session state). */
  void Set(long credit, long counter) {
    credit_ = credit;
    counter_ = counter;
  }
  long counter() const { return counter_; }

 private:
  long credit_ = 0;
  long counter_ = 0;
};

/* Where the packer hands each full buffer (the letter and whole
   subrecords).  The result stops the packing when not 0. */
class BufferSink {
 public:
  virtual ~BufferSink() = default;
  ZYN_NODISCARD virtual int SendBuffer(const std::uint8_t *buffer, std::size_t length) = 0;
};

/* The sending side: one buffer of the exchange buffer size, filled in place
   and handed to the sink when fewer than 2 bytes are free, or on Flush. */
class DataPacker {
 public:
  /* The exchange buffer size of the session; the area is allocated once and
     only grows.  Anything buffered is dropped.  0, or RPO_RC_ERROR when the
     size is below kMinDataBuffer. */
  ZYN_NODISCARD int Configure(std::size_t buffer_size);

  /* The current file: its record-end rule, whether runs of equal bytes are
     compressed (SSIDCMPR 'Y'), and whether compressed runs go out as plain
     bytes all the same (a processed copy of the file is sent). */
  void BeginFile(RecordEnd rule, bool compress, bool runs_as_bytes);

  /* Packs one record (or one piece of a stream) of length bytes; last_piece
     is the sender's last-piece flag, read for the 'U' rule.  A record of
     length 0 under a rule that marks it becomes the one header 0x80.  With
     compression a run of 3 or more equal bytes goes as compressed
     subrecords, shorter runs with the bytes around them.  0, RPO_RC_ERROR
     (not configured), or the sink's first nonzero result. */
  ZYN_NODISCARD int PutRecord(const std::uint8_t *data, std::size_t length, bool z,
                              bool last_piece, BufferSink &sink);

  /* Writes count bytes as subrecords of at most 63: uncompressed ones
     (also when compressed and the file's runs go as bytes), each as long as
     the free space allows, or compressed ones of data[0].  end_of_record
     marks the last of them.  The buffer starts with 'D', or 'Z' when z;
     a buffer of the other letter is flushed first. */
  ZYN_NODISCARD int PutSubrecords(bool end_of_record, bool compressed, bool z,
                                  const std::uint8_t *data, std::size_t count, BufferSink &sink);

  /* Hands the buffer to the sink when it holds more than its letter, then
     empties it (also when the sink fails).  0 or the sink's result. */
  ZYN_NODISCARD int Flush(BufferSink &sink);

 private:
  ZYN_NODISCARD int Start(bool z, BufferSink &sink);
  ZYN_NODISCARD int PutRun(bool end_of_record, std::uint8_t byte, std::size_t count, bool z,
                           BufferSink &sink);
  ZYN_NODISCARD int PutBytes(bool end_of_record, const std::uint8_t *data, std::size_t count,
                             bool z, BufferSink &sink);

  std::vector<std::uint8_t> area_;
  std::size_t size_ = 0;
  std::size_t fill_ = 0;
  RecordEnd rule_ = RecordEnd::kEveryRecord;
  bool compress_ = false;
  bool runs_as_bytes_ = false;
};

/* Where the unpacker hands each record: the record kind (13 or 11) and the
   bytes, valid for the call only.  The result is the receiver's abort
   reason: not 0 ends the file. */
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  ZYN_NODISCARD virtual int DeliverRecord(int kind, const std::uint8_t *data,
                                          std::size_t length) = 0;
};

/* Why the last SendDataToReceiver or Flush failed. */
enum class DataFault : std::uint8_t {
  kNone,
  kNoFile,         /* no file started, or its format letter is unknown */
  kBadLetter,      /* the buffer is empty or starts with neither 'D' nor 'Z' */
  kOverrun,        /* a subrecord reaches past the end of the buffer */
  kRecordLength,   /* 'F' record not of SFIDLRECL bytes, 'V' one longer */
  kReceiverAbort,  /* the receiver set an abort reason */
};

/* The receiving side: one record buffer per file, filled from the
   subrecords and handed to the sink at each end of record, when a 'T' or
   'U' piece fills it, and on Flush. */
class DataUnpacker {
 public:
  /* The received file: its SFIDFMT letter and SFIDLRECL.  The record buffer
     holds SFIDLRECL bytes for 'F' and 'V' (1024 when that is 0), 1024 for
     'T' and 'U'.  0, or RPO_RC_ERROR for another letter (no file then). */
  ZYN_NODISCARD int BeginFile(char format, long lrecl);

  /* Unpacks one received buffer (length bytes from its letter on) and adds
     the bytes placed into records to *placed.  Every subrecord is checked
     against what is left of the buffer before a byte of it is read.
     0; RPO_RC_ERROR (kNoFile, kBadLetter, kOverrun); RPO_RC_INVALID; or
     the receiver's abort reason (kReceiverAbort).  The fault says which. */
  ZYN_NODISCARD int SendDataToReceiver(const std::uint8_t *buffer, std::size_t length, RecordSink &sink,
                           std::uint64_t *placed);

  /* Delivers a pending partial record and ends the file (the record buffer
     is kept for the next one).  0, or as SendDataToReceiver's delivery. */
  ZYN_NODISCARD int Flush(RecordSink &sink);
  /* Ends the file without delivering what is pending (a new session). */
  void Drop();

  DataFault fault() const { return fault_; }
  bool in_file() const { return in_file_; }

 private:
  /* The record buffer of a file: capacity bytes, kept across files. */
  void AllocRecordBuffer(std::size_t capacity);
  ZYN_NODISCARD int Deliver(bool final_record, RecordSink &sink);
  ZYN_NODISCARD int Fail(DataFault fault, int result) {
    fault_ = fault;
    return result;
  }

  std::vector<std::uint8_t> record_;
  std::size_t capacity_ = 0;
  std::size_t fill_ = 0;
  std::uint64_t record_bytes_ = 0; /* bytes of the current record, delivered pieces included */
  long lrecl_ = 0;
  char format_ = 0;
  int kind_ = 0;
  bool in_file_ = false;
  DataFault fault_ = DataFault::kNone;
};

/* What the data path needs of the engine around it: the buffer exchange,
   the ESID state, the receiver and the statistics.  The engine's glue
   implements it over ConvertAndSend, ReceiveAndConvert, SendESID, rpr and
   the session statistics; tests implement it over a scripted line. */
class DataLink {
 public:
  virtual ~DataLink() = default;
  /* Sends one command; answer_expected is 1 for the last buffer of a credit
     window.  0, 12 (an ESID went instead), 97 (stop request) or 99. */
  ZYN_NODISCARD virtual int Send(const std::uint8_t *command, std::size_t length,
                                 bool answer_expected, const char *text) = 0;
  /* Receives one command into buffer (capacity *length; out: its length).
     0, 8 (line), 12 (an ESID with a reason arrived) or 99. */
  ZYN_NODISCARD virtual int Receive(std::uint8_t *buffer, std::size_t *length,
                                    const char *text) = 0;
  /* Builds and sends a CDT.  As Send. */
  ZYN_NODISCARD virtual int SendCdt() = 0;
  /* Ends the session with an ESID of this reason (then disconnects). */
  ZYN_NODISCARD virtual int SendEsid(int reason) = 0;
  /* The pending ESID reason (0: none), and setting it. */
  virtual int PendingEsid() const = 0;
  virtual void SetPendingEsid(int reason) = 0;
  /* True once an ESID was sent or received in this session. */
  virtual bool EsidExchanged() const = 0;
  /* Sets the ESID-received flag when command is a valid ESID. */
  virtual void NoteEsid(const std::uint8_t *command, std::size_t length) = 0;
  /* Hands one record to the receiver (code kind, data record of length
     bytes); the result is the abort reason the receiver set, 0 for none. */
  ZYN_NODISCARD virtual int DeliverRecord(int kind, const std::uint8_t *data,
                                          std::size_t length) = 0;
  /* One DATA step for the session statistics: bytes sent or placed into
     records. */
  virtual void CountData(std::uint64_t bytes) = 0;
};

/* The session's values the data path works with (from the SSID exchange). */
struct DataSession {
  std::size_t buffer_size; /* negotiated SSIDSDEB */
  long credit;             /* negotiated SSIDCRED */
  bool compress;           /* SSIDCMPR 'Y' */
  bool partner_z;          /* the partner's SSIDUSER begins with 'Z' */
};

/* Both sides of the data path over one link: the packer with the sending
   credit window, the unpacker with the receiving one. */
class DataPath {
 public:
  explicit DataPath(DataLink &link) : link_(link) {}

  /* The session's negotiated values.  The send buffer is allocated at the
     first use and grows when a later session negotiates more; whatever an
     earlier session left buffered or half received is dropped.  0, or
     RPO_RC_ERROR for a buffer size below kMinDataBuffer. */
  ZYN_NODISCARD int BeginSession(const DataSession &session);

  /* Sender: the partner accepted a file of this SFIDFMT letter;
     processed_copy is the send job's temporary-file flag.  Opens the credit
     window.  0, or RPO_RC_ERROR for an unknown letter. */
  ZYN_NODISCARD int BeginSendFile(char format, bool processed_copy);
  /* The sender's last-piece flag ('U' files). */
  void SetLastPiece(bool last) { last_piece_ = last; }

  /* rposSENDDATA: one record of cnt bytes into DATA buffers ('Z' buffers
     when z).  Counts the statistics first.  0; 99 (a 'Z' record the partner
     did not announce: ODETT/Z_PROT_ERROR; a negative count; no session); or
     the buffer exchange's result (ODETT/DATA_ERROR while no ESID passed). */
  ZYN_NODISCARD int SendData(const std::uint8_t *data, long cnt, bool z);

  /* FlushBuffer: sends a buffer that holds more than its letter.  The last
     buffer of the window expects an answer, and a CDT (3 bytes, 'C') must
     come before the window opens again; anything else is 99, a receive
     error is passed on.  Inside the window the counter goes down by 1. */
  ZYN_NODISCARD int FlushBuffer();

  /* Receiver: a file of this SFIDFMT letter and SFIDLRECL was accepted.
     Opens the credit window.  0, or RPO_RC_ERROR for an unknown letter. */
  ZYN_NODISCARD int BeginRecvFile(char format, long lrecl);

  /* RecvData_IND: one received buffer ('Z' when z).  While no ESID reason
     is pending its records go to the receiver; an abort reason of the
     receiver becomes the pending ESID reason (result 0: it ends the file
     later).  A subrecord that overruns the buffer ends the session with
     ESID 06 at once (result 12, or SendEsid's error).  The last buffer of
     the window is answered with a CDT.  0; 99 ('Z' not announced, framing
     or state error: ODETT/INV_PDU "DATA"); 2 (record length); or the CDT's
     send result. */
  ZYN_NODISCARD int RecvData(const std::uint8_t *buffer, std::size_t length, bool z);

  /* FlushRecord: a pending partial record goes to the receiver, the file's
     record buffer is released.  0 or as RecvData's delivery. */
  ZYN_NODISCARD int FlushRecord();

  const CreditWindow &send_window() const { return send_window_; }
  const CreditWindow &recv_window() const { return recv_window_; }
  CreditWindow &send_window() { return send_window_; }
  CreditWindow &recv_window() { return recv_window_; }

 private:
  class Sender;
  class Receiver;

  DataLink &link_;
  DataSession session_{};
  bool have_session_ = false;
  DataPacker packer_;
  DataUnpacker unpacker_;
  CreditWindow send_window_;
  CreditWindow recv_window_;
  bool last_piece_ = false;
};

}  // namespace zyn::oftp

/* The engine's data functions over one process-wide data path (its buffer
   exchange, its session state rpo_session, the session statistics).  The
   session values and the credit counter are those of rpo_session; the
   buffers are allocated at their first use and only grow. */
extern "C" {

/* The receiver of the records (the receiver part's rpr): called with code
   13 (a record of a 'D' buffer) or 11 (of a 'Z' buffer) and a
   SessionDataParms (cnt, p_data valid for the call, j_abort_reason 0); an
   abort reason it sets ends the file.  Without one every record ends the
   file with reason 99. */
typedef int32_t (*RpodReceiver)(int32_t code, void *record);
void rpodSetReceiver(RpodReceiver receiver);

/* A session was negotiated: takes its buffer size, credit, compression and
   the partner's Z announcement from rpo_session and drops whatever an
   earlier session left buffered.  0, or RPO_RC_ERROR for a buffer size
   below kMinDataBuffer. */
ZYN_NODISCARD int rpodBeginSession(void);
/* Sender: the partner accepted a file of this SFIDFMT letter;
   processed_copy is the send job's temporary-file flag.  The credit counter
   := the credit.  0 or RPO_RC_ERROR. */
ZYN_NODISCARD int rpodBeginSendFile(char format, int16_t processed_copy);
/* The sender's last-piece flag, read for 'U' files. */
void rpodSetLastPiece(int16_t last);
/* Receiver: a file of this SFIDFMT letter and SFIDLRECL was accepted.  The
   credit counter := the credit.  0 or RPO_RC_ERROR. */
ZYN_NODISCARD int rpodBeginRecvFile(char format, int32_t lrecl);

/* The SENDDATA_RQ (zflag 0) and ZREC_RQ (zflag 1) actions: one record into
   DATA or 'Z' buffers (DataPath::SendData). */
ZYN_NODISCARD int rposSENDDATA(SessionDataParms *rec, int16_t zflag);
/* The flush before every start-file and close-file action
   (DataPath::FlushBuffer); 0 when nothing was ever packed. */
ZYN_NODISCARD int FlushBuffer(void);
/* The RECVDATA_IND (zflag 0) and ZREC_IND (zflag 1) actions: one received
   buffer of len bytes (DataPath::RecvData). */
ZYN_NODISCARD int RecvData_IND(const char *buf, int32_t len, int16_t zflag);
/* The delivery of a pending record before each start-file and close-file
   indication (DataPath::FlushRecord). */
ZYN_NODISCARD int FlushRecord(void);
}

#endif
