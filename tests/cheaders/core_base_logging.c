/* The log-gateway client's and the message catalogue's headers compile as C;
   the wire record has no padding and the formatted message's text begins at
   byte 178. */
#include <stddef.h>

#include "core/base/lgwclient.h"
#include "core/base/msgcat.h"

int main(void) {
  lpmsg_number_fn number = 0;
  lpmsg_lt_insert_fn insert = 0;
  lpmsg_nodename_fn node = 0;
  KONTEXT k;
  k.KONTEXTID = 0;
  return (number == 0 && insert == 0 && node == 0 && k.KONTEXTID == 0 && sizeof(LGWMSG) == 255 &&
          offsetof(LGWMSG, payload) == LGWMSG_HEAD_SIZE && offsetof(LPMSGTEXT, text) == 178 &&
          RPW_ERR_CONNECT == 3900000 && LPMSG_RC_INV_TYPE == 11)
             ? 0
             : 1;
}
