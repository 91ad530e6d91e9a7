"""Opens a file that the encryption command sealed (the README's quick start),
through ctypes: file to file, then in memory."""
import ctypes, sys

lib = ctypes.CDLL("build/libEncryption.so")  # reads the key now
for export in (lib.Encrypt, lib.Decrypt):
    export.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
lib.PDecryptFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p]

def utf16(path):  # char16_t, not c_wchar_p: wchar_t is 32 bits on Linux
    return path.encode("utf-16-le") + b"\0\0"

if lib.Encrypt(None, ctypes.create_string_buffer(16), 0) < 0:
    sys.exit("no key: set ENCRYPTION_KEY_FILE before loading the library")
if lib.PDecryptFile(utf16("sealed/assets/level1.txt"), utf16("level1.txt")) != 1:
    sys.exit("PDecryptFile: nothing done")
sealed = open("sealed/assets/level1.txt", "rb").read()
data = ctypes.create_string_buffer(len(sealed))
n = lib.Decrypt(sealed, data, len(sealed))  # the source's length, or -1
if n < 0:
    sys.exit("not a sealed file for this key, or damaged")
sys.stdout.buffer.write(data.raw[:n])
