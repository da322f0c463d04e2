/* The CSAPI cryptographic kit: RSA keys in fixed blobs, digests, signatures
   and envelopes (a random session key sealed for an RSA key).  Every call
   returns 0 or one of the CS_E_* codes.  Contexts are the caller's; a
   context handed to an Init call is released by its Final call (or by
   CS_ReleaseCtx when the caller gives up before). */
#ifndef ZYN_PLATFORM_CSAPI_CSAPI_H
#define ZYN_PLATFORM_CSAPI_CSAPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CS_E_MEMORY 101
#define CS_E_BUFFER 102
#define CS_E_SEED 103
#define CS_E_MODULUS_LENGTH 113
#define CS_E_DIGEST_ALG 121
#define CS_E_SIGN_ALG 122
#define CS_E_CIPHER_ALG 131
#define CS_E_CIPHER_MODE 132
#define CS_E_PADDING 133
#define CS_E_CONTEXT 138
#define CS_E_PUBLIC_KEY 143
#define CS_E_PRIVATE_KEY 144
#define CS_E_SIGNATURE 146
#define CS_E_DATA_LENGTH 148
#define CS_E_DECRYPT 150
#define CS_E_NOT_AVAILABLE 191

/* Ids. */
#define CS_CIPHER_DES 1
#define CS_CIPHER_DES3 3
#define CS_CIPHER_IDEA 4
#define CS_MODE_ECB 1
#define CS_MODE_CBC 2
#define CS_MODE_CFB 3
#define CS_MODE_OFB 5
#define CS_HASH_MD5 303
#define CS_HASH_RMD160 306
#define CS_HASH_SHA1 308
#define CS_SIGN_RSA_PKCS1 201

/* Public blob: 16-bit bit length, modulus and exponent right-aligned in 256
   bytes each, all big-endian.  Private blob: the key under a 24-byte key
   password. */
#define CS_PUBLIC_BLOB 514
#define CS_PRIVATE_BLOB 552
#define CS_KEY_PASSWORD 24
#define CS_MAX_SIGNATURE 256
#define CS_IV_LENGTH 8

typedef struct CS_RandomCtx {
  int seeded;
} CS_RandomCtx;

/* One context for digests, signatures and envelopes. */
typedef struct CS_Ctx {
  void *impl;
} CS_Ctx;

typedef int (*CS_KeyGenProgress)(void *data, int step);

/* The largest useful seed (bytes). */
int CS_RandomGetSeedMaxLen(CS_RandomCtx *ctx, uint32_t *maxLen);
int CS_RandomInit(CS_RandomCtx *ctx);
/* Fills seed with bytes of the system's random source. */
int CS_RandomGetSeed(CS_RandomCtx *ctx, uint8_t *seed, uint32_t length);
/* Mixes the seed in; fewer than 16 bytes: CS_E_SEED. */
int CS_RandomUpdate(CS_RandomCtx *ctx, const uint8_t *seed, uint32_t length);

/* exponentSel 0: 65537, 1: 3.  bits 512..2048, a multiple of 8. */
int CS_RSAKeyGen_E(int exponentSel, CS_RandomCtx *rnd, CS_KeyGenProgress progress, void *data, uint32_t bits,
                   uint8_t *pub, uint32_t pubLen, uint8_t *priv, uint32_t privLen, const uint8_t *password);
/* Re-encrypts the private blob in place under the new password. */
int CS_RSAChgPwd_E(uint8_t *priv, uint32_t privLen, const uint8_t *oldPassword, const uint8_t *newPassword);
/* digest: room for 20 bytes. */
int CS_DigestBlock(uint8_t *digest, uint32_t *length, const uint8_t *data, uint32_t n, int hashId);

int CS_SignInit(CS_Ctx *ctx, int hashId, int signId);
int CS_SignUpdate(CS_Ctx *ctx, const uint8_t *data, uint32_t n);
/* sig: room for 256 bytes. */
int CS_SignFinal_E(CS_Ctx *ctx, uint8_t *sig, uint32_t *sigLen, const uint8_t *priv, uint32_t privLen,
                   const uint8_t *password);
/* PKCS #1 type 1 padding of data (a DigestInfo block) and the private key
   operation. */
int CS_RSASign_E(uint8_t *sig, uint32_t *sigLen, const uint8_t *data, uint32_t n, const uint8_t *priv,
                 uint32_t privLen, const uint8_t *password);
int CS_VerifyInit(CS_Ctx *ctx, int hashId, int signId);
int CS_VerifyUpdate(CS_Ctx *ctx, const uint8_t *data, uint32_t n);
int CS_VerifyFinal(CS_Ctx *ctx, const uint8_t *sig, uint32_t sigLen, const uint8_t *pub, uint32_t pubLen);

/* A random session key and IV; the key sealed (RSA-OAEP, SHA-1) for the one
   public key given (count must be 1).  sealed: room for 256 bytes. */
int CS_SealInit(CS_Ctx *ctx, uint8_t *sealed, uint32_t *sealedLen, uint8_t *iv, int modeId, int cipherId, int count,
                const uint8_t *const *pubs, uint32_t pubLen);
/* out: room for n + 8 bytes. */
int CS_SealUpdate(CS_Ctx *ctx, uint8_t *out, uint32_t *outLen, const uint8_t *in, uint32_t n);
int CS_SealFinal(CS_Ctx *ctx, uint8_t *out, uint32_t *outLen);
/* In place with the session key, unpadded (n a multiple of 8, else
   CS_E_DATA_LENGTH); a later call chains from the one before. */
int CS_Encrypt(CS_Ctx *ctx, const uint8_t *in, uint8_t *out, uint32_t n);
int CS_Decrypt(CS_Ctx *ctx, const uint8_t *in, uint8_t *out, uint32_t n);
int CS_OpenInit_E(CS_Ctx *ctx, const uint8_t *sealed, uint32_t sealedLen, const uint8_t *iv, int modeId, int cipherId,
                  const uint8_t *priv, uint32_t privLen, const uint8_t *password);
int CS_OpenUpdate(CS_Ctx *ctx, uint8_t *out, uint32_t *outLen, const uint8_t *in, uint32_t n);
int CS_OpenFinal(CS_Ctx *ctx, uint8_t *out, uint32_t *outLen);
/* Buffer by buffer: from now on a seal or open Final of this envelope ends
   the current buffer only (in ECB and CBC with its own padding block), and
   the next Update goes on from the chain where the buffer ended.  The
   context then stays until CS_ReleaseCtx.  CS_E_CONTEXT for a context
   that holds no envelope. */
int CS_KeepAfterFinal(CS_Ctx *ctx);
/* Releases a context that was not finished. */
void CS_ReleaseCtx(CS_Ctx *ctx);

#ifdef __cplusplus
}
#endif

#endif
