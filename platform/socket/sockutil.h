/* Socket helpers that stand in for the Winsock calls of the system: sends
   that loop until done, and the Winsock error numbers that the system stores
   and compares, mapped from errno in one place.  Stateless; thread-safe. */
#ifndef ZYN_PLATFORM_SOCKET_SOCKUTIL_H
#define ZYN_PLATFORM_SOCKET_SOCKUTIL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Winsock error numbers the system keeps in logs, records and exit codes. */
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071

/* The Winsock number of an errno value; 0 for 0; an errno without a Winsock
   counterpart is returned unchanged (it stays below 10000). */
int sock_wsa_error(int errno_value);

/* The Winsock number of the calling thread's errno. */
int sock_last_error(void);

/* Sends len bytes from buf on sock until all are written (flags are passed
   on, always with MSG_NOSIGNAL: a closed peer never raises SIGPIPE).  An
   interrupted send is repeated.  Returns len with *last_error 0 when all was
   sent; the count sent so far with *last_error WSAEWOULDBLOCK (10035) when the
   socket would block; -1 with *last_error the Winsock number of any other
   error (WSAEINVAL for a null buffer or a negative length).  last_error may
   be null. */
long sock_send_all(int sock, const void *buf, long len, int flags, int *last_error);

/* Winsock numbers of the resolver's failures. */
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

struct in_addr;

/* Resolves host (a name or a dotted address) to an IPv4 address into *out,
   retrying while the resolver answers "try again" (101 times, pauses of 11 ms,
   12 ms ...).  0, or the Winsock number of the failure (11001 not found ...;
   WSAENOBUFS when the resolver had no memory). */
int sock_resolve_ipv4(const char *host, struct in_addr *out);

/* Connects a new socket of type (SOCK_STREAM, SOCK_SEQPACKET ...; close on
   exec) to the Unix socket at path, an interrupted connect tried again: the
   descriptor, or -1 with errno set (ENOENT for an empty path,
   ENAMETOOLONG for one longer than a socket address holds). */
int sock_unix_connect(const char *path, int type);

#ifdef __cplusplus
}
#endif
#endif
