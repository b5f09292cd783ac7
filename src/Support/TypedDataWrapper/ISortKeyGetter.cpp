// The zero-free re-encoding: input bits, most significant first, are cut into groups of seven,
// each emitted with the top bit set. A residue byte carries the bits waiting (left-aligned).
#include "Support/TypedDataWrapper/ISortKeyGetter.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/drovo_wstring.h"
#include "Tools/trace.h"

namespace Drovo::Support
{
    namespace
    {
        // The byte as 8 characters '0'/'1', most significant first.
        struct BitText
        {
            explicit BitText(std::uint8_t in_byte)
            {
                for (int i = 0; i < 8; ++i)
                {
                    m_text[i] = (0 != (in_byte & (0x80U >> i))) ? '1' : '0';
                }
                m_text[8] = '\0';
            }
            // Eight digits and the terminating NUL, so the text can be passed to a %s of the trace
            // calls.
            char m_text[9];
        };

        // Shared by both malformed cases of DecodeNulls: a lone byte at the start of a group and
        // padding bits that are not zero.
        [[noreturn]] void ThrowInvalidEncoding()
        {
            DROVO_THROW(MakeError(SupportMessage::InvalidArgument));
        }
    }

    // This implementation reads none of its arguments and always throws.
    std::size_t ISortKeyGetter::RetrieveData(const std::uint8_t* /* in_key */, std::size_t /* in_keyLength */,
                                             void* /* out_data */, std::size_t /* in_dataCapacity */) const
    {
        DROVO_THROW(MakeError(SupportMessage::NotImplYet));
    }

    // Writes in_length + ceil(in_length / 7) bytes, for which out_target must have room: 7 bytes
    // become 8, 8 become 10, and none stay none. The single byte 0x01 becomes 0x80 0xC0. Bits keep
    // their order, so comparing encoded keys as unsigned bytes orders them like their sources.
    std::size_t ISortKeyGetter::EncodeNulls(const std::uint8_t* in_source, std::size_t in_length,
                                            std::uint8_t* out_target)
    {
        std::uint8_t residue = 0;
        std::uint32_t residueLength = 0;
        std::size_t read = 0;
        std::size_t written = 0;
        while ((read < in_length) || (0 != residueLength))
        {
            // In the flush branch this value only feeds the trace; the other branch overwrites it.
            std::uint8_t currentByte = (0 < read) ? in_source[read - 1] : 0;
            std::uint8_t output = 0;
            // Seven waiting bits fill an output byte by themselves, so no input is consumed in
            // this step. At the end of the input a shorter residue is flushed the same way, its
            // missing low bits left zero.
            if ((7 == residueLength) || (read == in_length))
            {
                output = static_cast<std::uint8_t>((residue >> 1) | 0x80U);
                residue = 0;
                residueLength = 0;
            }
            else
            {
                currentByte = in_source[read];
                // With r bits waiting, they take the places just below the marker bit and the top
                // 7 - r bits of the new byte follow. Its low r + 1 bits become the next residue.
                output = static_cast<std::uint8_t>((currentByte >> (residueLength + 1)) | (residue >> 1) | 0x80U);
                residue = static_cast<std::uint8_t>(currentByte << (7 - residueLength));
                ++residueLength;
                ++read;
            }
            out_target[written++] = output;
            DROVO_TR4CE(4, "Curr Byte [%s], Residue [%s], ResidueLength[%d], NonNullByte[%s]",
                        BitText(currentByte).m_text, BitText(residue).m_text, static_cast<int>(residueLength),
                        BitText(output).m_text);
        }
        return written;
    }

    // Reverses EncodeNulls in groups of up to eight encoded bytes, which yield up to seven. The
    // residue shrinks by one bit per step, from 6 to 0, and then a new group starts. Bytes already
    // written stay in out_target when an invalid encoding is found later.
    std::size_t ISortKeyGetter::DecodeNulls(const std::uint8_t* in_source, std::size_t in_length,
                                            std::uint8_t* out_target)
    {
        std::uint8_t residue = 0;
        std::uint32_t residueLength = 0;
        std::size_t read = 0;
        std::size_t written = 0;
        while (read < in_length)
        {
            if (0 == residueLength)
            {
                if (read + 1 == in_length)
                {
                    // A group with a single byte holds fewer than eight bits: EncodeNulls never
                    // produces it, and the group's first step would read past the input.
                    ThrowInvalidEncoding();
                }
                const std::uint8_t first = in_source[read];
                const std::uint8_t second = in_source[read + 1];
                // Seven payload bits of the first byte and the top one of the second make a full
                // byte, which leaves six: 0x80 0xC0 gives 0x01 with a zero residue.
                const std::uint8_t output = static_cast<std::uint8_t>((first << 1) | ((second >> 6) & 1U));
                residue = static_cast<std::uint8_t>(second << 2);
                residueLength = 6;
                read += 2;
                out_target[written++] = output;
                DROVO_TR4CE(3, "Zero Residue!");
                DROVO_TR4CE(3,
                            "Curr NonNullByte1 [%s], currNonNUllByte2[%s], Residue [%s], ResidueLength[%d], Byte[%s]",
                            BitText(first).m_text, BitText(second).m_text, BitText(residue).m_text,
                            static_cast<int>(residueLength), BitText(output).m_text);
            }
            else
            {
                const std::uint8_t current = in_source[read];
                // The inner cast drops the marker bit shifted up to bit 8. Without it, the right
                // shift would bring that bit back onto the last residue bit.
                const std::uint8_t output =
                    static_cast<std::uint8_t>(residue | (static_cast<std::uint8_t>(current << 1) >> residueLength));
                // The low residueLength - 1 bits are still unused and move to the top. At
                // residueLength 1 the shift is by 8 and the cast leaves 0, which closes the group.
                residue = static_cast<std::uint8_t>(current << (9 - residueLength));
                --residueLength;
                ++read;
                out_target[written++] = output;
                DROVO_TR4CE(3, "Curr NonNullByte [%s], Residue [%s], ResidueLength[%d], Byte[%s]",
                            BitText(current).m_text, BitText(residue).m_text, static_cast<int>(residueLength),
                            BitText(output).m_text);
            }
        }
        if (0 != residueLength)
        {
            DROVO_TR4CE(3, "Ignored Residue [%s], ResidueLength[%d]", BitText(residue).m_text,
                        static_cast<int>(residueLength));
            // Bits left over at the end can only be the zero padding of the encoder's last flush,
            // so a set bit means the input did not come from EncodeNulls.
            if (0 != residue)
            {
                ThrowInvalidEncoding();
            }
        }
        return written;
    }
}
