#pragma once

// Maps Windows error numbers (Win32 and Windows Sockets) to this platform's
// errno values, for the system category's default_error_condition.

#include <cerrno>

namespace quelm::system::detail {

// The generic (errno) value for a Windows error number, or -1 when it has no
// portable counterpart. A negative value is accepted only as an HRESULT of
// FACILITY_WIN32, whose low 16 bits are the number.
constexpr int system_to_generic_value(int value) noexcept {
    if (value < 0) {
        if ((static_cast<unsigned>(value) & 0x1FFF0000u) != 0x00070000u) return -1;
        value = static_cast<int>(static_cast<unsigned>(value) & 0xFFFFu);
    }
    switch (value) {
        case 0: return 0;
        case 2: case 3: case 53: case 67: case 123: return ENOENT;
        case 10004: return EINTR;
        case 25: case 29: case 30: case 110: case 1011: case 1012: case 1013: return EIO;
        case 10009: return EBADF;
        case 21: case 1237: return EAGAIN;
        case 8: case 14: return ENOMEM;
        case 5: case 12: case 16: case 19: case 32: case 82: case 998: case 10013: return EACCES;
        case 10014: return EFAULT;
        case 142: case 170: case 2401: case 2404: return EBUSY;
        case 80: case 183: return EEXIST;
        case 17: return EXDEV;
        case 15: case 20: case 55: return ENODEV;
        case 6: case 87: case 131: case 267: case 4393: case 10022: return EINVAL;
        case 4: case 10024: return EMFILE;
        case 39: case 112: return ENOSPC;
        case 109: return EPIPE;
        case 111: case 206: case 10063: return ENAMETOOLONG;
        case 33: case 212: return ENOLCK;
        case 1: return ENOSYS;
        case 145: return ENOTEMPTY;
        case 10048: return EADDRINUSE;
        case 10049: return EADDRNOTAVAIL;
        case 10047: return EAFNOSUPPORT;
        case 10037: return EALREADY;
        case 995: return ECANCELED;
        case 1236: case 10053: return ECONNABORTED;
        case 10061: return ECONNREFUSED;
        case 10054: return ECONNRESET;
        case 10039: return EDESTADDRREQ;
        case 10065: return EHOSTUNREACH;
        case 10036: return EINPROGRESS;
        case 10056: return EISCONN;
        case 10040: return EMSGSIZE;
        case 10050: return ENETDOWN;
        case 10052: return ENETRESET;
        case 10051: return ENETUNREACH;
        case 10055: return ENOBUFS;
        case 10042: return ENOPROTOOPT;
        case 10057: return ENOTCONN;
        case 10038: return ENOTSOCK;
        case 50: return ENOTSUP;
        case 10045: return EOPNOTSUPP;
        case 10043: return EPROTONOSUPPORT;
        case 10041: return EPROTOTYPE;
        case 121: case 258: case 1460: case 10060: return ETIMEDOUT;
        case 10035: return EWOULDBLOCK;
        default: return -1;
    }
}

}  // namespace quelm::system::detail
