/* The X.25 kit's headers (the board layer, the card library, the code
   texts) compile as C, with the record layout and numbers the drivers use. */
#include <stddef.h>

#include "platform/x25board/ex25.h"
#include "platform/x25board/x25board.h"
#include "platform/x25board/x25text.h"

int main(void) {
  if (offsetof(struct x25_done_record, length) != 0 || offsetof(struct x25_done_record, diagnostic) != 8) return 1;
  if (offsetof(struct x25_done_record, info) != 16 || offsetof(struct x25_done_record, return_code) != 20) return 1;
  if (sizeof(struct x25_block) != 132) return 1;
  if (X25B_IOCTL != 0x222A80u || X25B_HEADER != 41 || X25B_CALL_BLOCK != 144 || X25B_DATA_BLOCK != 4137) return 1;
  if (X25B_CMD_SEND != 2 || X25B_CMD_RECEIVE != 3 || X25B_CMD_CLEAR != 4 || X25B_CMD_CALL != 12) return 1;
  if (X25B_CMD_LISTEN != 13 || X25B_IO_PENDING != 997) return 1;
  if (EX25_RC_UNSUCCESSFUL != 18 || EX25_RC_SESSION_RESET != 24 || EX25_RC_NET_RESET != 196) return 1;
  return 0;
}
