"""Opens a file that the encryption command sealed, through ctypes: once
file to file, once in memory."""
import ctypes
import sys

# Loading reads the key from the environment, once: set ENCRYPTION_KEY_FILE
# (os.environ will do) before this line, not after it.
lib = ctypes.CDLL("build/libEncryption.so")
for export in (lib.Encrypt, lib.Decrypt):
    export.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32]
    export.restype = ctypes.c_int32
lib.PDecryptFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.PDecryptFile.restype = ctypes.c_int32


def utf16(path):
    """A NUL-terminated UTF-16 path, as char16_t: not c_wchar_p, whose
    wchar_t is 32 bits on Linux."""
    return path.encode("utf-16-le") + b"\0\0"


if lib.Encrypt(None, ctypes.create_string_buffer(16), 0) < 0:
    sys.exit("no key: set ENCRYPTION_KEY_FILE before loading the library")

if lib.PDecryptFile(utf16("sealed/assets/level1.txt"), utf16("level1.txt")) != 1:
    sys.exit("PDecryptFile: nothing done")

with open("sealed/assets/level1.txt", "rb") as file:
    sealed = file.read()
data = ctypes.create_string_buffer(len(sealed))
n = lib.Decrypt(sealed, data, len(sealed))  # the source's length
if n < 0:
    sys.exit("not a sealed file for this key, or damaged")
sys.stdout.buffer.write(data.raw[:n])
