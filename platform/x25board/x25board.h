/* The X.25 board layer: stands in for the board's device "\\.\x25%i" on the
   kit's simulated network (x25sim, found through ZYNX25_NET).  A handle is
   one opened board; every request is one request block through one I/O
   control code, completed asynchronously: the layer writes the reply into
   the caller's block and then signals the caller's eventfd.  Thread-safe;
   the handles live in the calling process.

   Request block (little-endian; the layer's reply is the same block):
     OFFSET SIZE NAME          MEANING
     0      1    Command       2 send, 3 receive, 4 clear, 12 call, 13 listen
     1      1    diagnostic    reply: the diagnostic of a clear or reset;
                               clear request: the diagnostic to send
     2      1    cause         reply: 0 or a board status code (x25b_cause_text);
                               clear request: the cause to send (0: 22 reaches
                               the partner)
     3      1    VCNumber      reply of call and listen: the channel; the
                               channel of send, receive and clear
     4      1    PortNumber    a call with bccvp 'P' joins PVC number PortNumber
     5      1    BoardNumber
     6      1    DriverNumber
     7      2    DataLen       signed; send: data bytes; receive: the room,
                               reply: the bytes received
     9      1    D bit         send: 1 sends the buffer with the D bit;
                               receive reply: 1 when it came with the D bit
     10     31   reserved
     41     ...  data area; call and listen: call data, see below
   Call data (call and listen; blocks of at least 144 bytes):
     41 bccvp ('P': permanent virtual circuit), 42 bctarrw, 43 bcgrupof,
     44 remote address length (digits), 45 remote address (8, packed BCD),
     53 user data length (0-16), 54 user data (16), 70 facilities length
     (0-64), 71 facilities (64), 135 own address length (digits), 136 own
     address (8, packed BCD).
   A call calls the remote address from the own address; a listen waits for
   a call to the own address, and its reply carries the incoming call: the
   calling address as remote address, the called address as own address,
   its user data and facilities (the first 16 and 64 bytes).

   Reply causes of the network: 33 no DTE listens on the called address, 20
   refused, 21 busy (the network's injections), 22 the partner or the
   network cleared, 70 the circuit was reset; 6 the network is not there;
   8 an address of more than 16 digits or with a half-byte above 9; 9 no
   such channel; 13 the own clear ended the request; 17 DataLen outside 0 to
   4,096 or beyond the block, or a buffer above the receive's room (it is
   dropped); 10 an unknown command. */
#ifndef ZYN_PLATFORM_X25BOARD_X25BOARD_H
#define ZYN_PLATFORM_X25BOARD_X25BOARD_H

#ifdef __cplusplus
extern "C" {
#endif

#define X25B_IOCTL 0x222A80u   /* the one I/O control code */
#define X25B_HEADER 41         /* header bytes; the data area follows */
#define X25B_CALL_BLOCK 144    /* block of a call and a listen */
#define X25B_DATA_BLOCK 4137   /* block of a send and a receive */
#define X25B_MAX_DATA 4096

#define X25B_CMD_SEND 2
#define X25B_CMD_RECEIVE 3
#define X25B_CMD_CLEAR 4
#define X25B_CMD_CALL 12
#define X25B_CMD_LISTEN 13

/* Results of the calls, the Windows error numbers of the device calls. */
#define X25B_OK 0
#define X25B_FILE_NOT_FOUND 2    /* no network: ZYNX25_NET unset or not served */
#define X25B_INVALID_HANDLE 6
#define X25B_INVALID_PARAMETER 87
#define X25B_IO_PENDING 997      /* the request was started */

/* Opens board number board (0 to 9).  The handle (1 or more), or -1 with
   *error X25B_FILE_NOT_FOUND or X25B_INVALID_PARAMETER.  error may be null. */
int x25b_open(int board, int *error);

/* Opens the board by its device name: "\\.\x25" followed by the board
   number (one digit), as the driver forms it.  Any other name: -1 with
   *error X25B_FILE_NOT_FOUND (no such device); otherwise as x25b_open. */
int x25b_open_device(const char *name, int *error);

/* Starts the request in block (size bytes, in and out).  X25B_IO_PENDING
   when started: the reply is written into block and then event_fd (an
   eventfd) is incremented by one; block must stay valid until then or until
   x25b_cancel or x25b_close returned.  X25B_INVALID_HANDLE for an unknown
   handle; X25B_INVALID_PARAMETER for another code, a null block, event_fd
   below 0, size below 41, a call or listen block below 144 bytes.  Nothing
   is written into block when the result is not X25B_IO_PENDING. */
int x25b_ioctl(int handle, unsigned code, void *block, int size, int event_fd);

/* Cancels every pending request of the handle and waits until none can
   write: after it returns, no cancelled request touches its block or
   event.  A cancelled call or listen withdraws it from the network.  0 or
   X25B_INVALID_HANDLE. */
int x25b_cancel(int handle);

/* Cancels as x25b_cancel, clears the handle's circuits (the partners get
   cause 22) and closes it.  0 or X25B_INVALID_HANDLE. */
int x25b_close(int handle);

#ifdef __cplusplus
}
#endif

#endif
