/* The containers', text helpers', command-language, secret-name, value and
   socket headers compile as C. */
#include "core/base/cmdlang.h"
#include "core/base/cmdvalue.h"
#include "core/base/lpht.h"
#include "core/base/lpsecret.h"
#include "core/base/lpstr.h"
#include "platform/socket/sockutil.h"

int main(void) {
  CMDITEMS items;
  CMDDEF def;
  LPST list;
  LPPOOL pool;
  items.i_npos = 0;
  def.i_min_pos = 0;
  list.l_count = 0;
  pool.l_capacity = 0;
  return (int)(items.i_npos + def.i_min_pos + list.l_count + pool.l_capacity) +
         (S_TO_CN == 4 && CN_TO_S == 10 && I_TO_S == 11 && WSAEWOULDBLOCK == 10035 &&
                  sizeof LPSECRET_SHOWN == 4
              ? 0
              : 1);
}
