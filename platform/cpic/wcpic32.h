/* The CPI-C kit: the CPI-C calls of the LU 6.2 driver over a simulated LU 6.2
   network of Unix sockets (libwcpic32.so), loaded at run time and resolved
   by name.  One thread at a time per process; conversations of different
   processes meet through the TP starter TPSTART (platform/cpic/tpstart.cpp).

   Every call except WinCPICStartup and WinCPICCleanup returns its CPI-C
   return code through its last argument (CM_OK on success).  Character
   fields (names, side information) are blank-padded, never terminated. */
#ifndef ZYN_PLATFORM_CPIC_WCPIC32_H
#define ZYN_PLATFORM_CPIC_WCPIC32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CM_INT32;
typedef int32_t CM_RETURN_CODE;

/* Return codes. */
#define CM_OK 0
#define CM_ALLOCATE_FAILURE_NO_RETRY 1
#define CM_ALLOCATE_FAILURE_RETRY 2 /* the partner LU is not on the network */
#define CM_TPN_NOT_RECOGNIZED 9     /* the partner's starter knows no such TP */
#define CM_TP_NOT_AVAILABLE_NO_RETRY 10
#define CM_DEALLOCATED_ABEND 17     /* the partner ended abnormally */
#define CM_DEALLOCATED_NORMAL 18
#define CM_PRODUCT_SPECIFIC_ERROR 20
#define CM_PROGRAM_PARAMETER_CHECK 24
#define CM_PROGRAM_STATE_CHECK 25
#define CM_RESOURCE_FAILURE_NO_RETRY 26
#define CM_OPERATION_INCOMPLETE 35
/* The kit's own code: the line below the conversation was lost; the
   conversation is unusable (given only by a fault injection). */
#define ZYNCPIC_LINE_LOST 95

/* sync_level */
#define CM_NONE 0
#define CM_CONFIRM 1
#define CM_SYNC_POINT 2
/* conversation_type */
#define CM_BASIC_CONVERSATION 0
#define CM_MAPPED_CONVERSATION 1
/* send_type */
#define CM_BUFFER_DATA 0
#define CM_SEND_AND_FLUSH 1
#define CM_SEND_AND_CONFIRM 2
#define CM_SEND_AND_PREP_TO_RECEIVE 3
#define CM_SEND_AND_DEALLOCATE 4
/* prepare_to_receive_type */
#define CM_PREP_TO_RECEIVE_SYNC_LEVEL 0
#define CM_PREP_TO_RECEIVE_FLUSH 1
#define CM_PREP_TO_RECEIVE_CONFIRM 2
/* deallocate_type */
#define CM_DEALLOCATE_SYNC_LEVEL 0
#define CM_DEALLOCATE_FLUSH 1
#define CM_DEALLOCATE_CONFIRM 2
#define CM_DEALLOCATE_ABEND 3
/* data_received */
#define CM_NO_DATA_RECEIVED 0
#define CM_DATA_RECEIVED 1
#define CM_COMPLETE_DATA_RECEIVED 2
#define CM_INCOMPLETE_DATA_RECEIVED 3
/* status_received */
#define CM_NO_STATUS_RECEIVED 0
#define CM_SEND_RECEIVED 1
#define CM_CONFIRM_RECEIVED 2
#define CM_CONFIRM_SEND_RECEIVED 3
#define CM_CONFIRM_DEALLOC_RECEIVED 4

/* Sizes of the CPI-C fields. */
#define CPIC_CONV_ID_SIZE 8
#define CPIC_SYM_DEST_SIZE 8
#define CPIC_LU_NAME_SIZE 17
#define CPIC_TP_NAME_SIZE 64
#define CPIC_MAX_RECORD 32767 /* the longest record one Receive asks for */

/* Side information (Set_CPIC_Side_Information), 124 bytes, character fields
   blank-padded; integers in the host's byte order:
     OFFSET  SIZE  MEANING
          0     8  sym_dest_name
          8    17  partner_LU_name
         25     3  reserved, zero
         28     4  TP_name_type (0 an application TP)
         32    64  TP_name
         96     8  mode_name
        104     4  conversation_security_type (0 none, 1 same, 2 program)
        108     8  security_user_ID
        116     8  security_password */
#define CPIC_SIDE_INFO_SIZE 124

/* WinCPICStartup's record. */
typedef struct WCPICDATA {
  uint16_t wVersion;
  char szDescription[128];
} WCPICDATA;

/* 0 when version is 1 (the record is filled), else 1. */
int WinCPICStartup(uint16_t version, WCPICDATA *data);
/* Ends every conversation of the process (the partners see an abnormal
   end); 1. */
int WinCPICCleanup(void);

void cminit(unsigned char *conversation_id, const unsigned char *sym_dest_name, CM_RETURN_CODE *rc);
void cmssl(const unsigned char *conversation_id, const CM_INT32 *sync_level, CM_RETURN_CODE *rc);
void cmsct(const unsigned char *conversation_id, const CM_INT32 *conversation_type, CM_RETURN_CODE *rc);
void cmallc(const unsigned char *conversation_id, CM_RETURN_CODE *rc);
void cmsst(const unsigned char *conversation_id, const CM_INT32 *send_type, CM_RETURN_CODE *rc);
void cmsptr(const unsigned char *conversation_id, const CM_INT32 *prepare_to_receive_type, CM_RETURN_CODE *rc);
void cmsltp(const unsigned char *tp_name, const CM_INT32 *tp_name_length, CM_RETURN_CODE *rc);
void cmaccp(unsigned char *conversation_id, CM_RETURN_CODE *rc);
void cmwait(unsigned char *conversation_id, CM_RETURN_CODE *conversation_rc, CM_RETURN_CODE *rc);
void cmepln(const unsigned char *conversation_id, unsigned char *partner_lu_name, CM_INT32 *partner_lu_name_length,
            CM_RETURN_CODE *rc);
void cmrcv(const unsigned char *conversation_id, unsigned char *buffer, const CM_INT32 *requested_length,
           CM_INT32 *data_received, CM_INT32 *received_length, CM_INT32 *status_received,
           CM_INT32 *request_to_send_received, CM_RETURN_CODE *rc);
void cmsend(const unsigned char *conversation_id, const unsigned char *buffer, const CM_INT32 *send_length,
            CM_INT32 *request_to_send_received, CM_RETURN_CODE *rc);
void cmsdt(const unsigned char *conversation_id, const CM_INT32 *deallocate_type, CM_RETURN_CODE *rc);
void cmdeal(const unsigned char *conversation_id, CM_RETURN_CODE *rc);
void cmcfmd(const unsigned char *conversation_id, CM_RETURN_CODE *rc);
void cmcfm(const unsigned char *conversation_id, CM_INT32 *request_to_send_received, CM_RETURN_CODE *rc);
void xcmssi(const unsigned char *key, const unsigned char *side_info_entry, const CM_INT32 *side_info_length,
            CM_RETURN_CODE *rc);

#ifdef __cplusplus
}
#endif
#endif
