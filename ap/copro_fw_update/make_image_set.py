#!/usr/bin/env python3
"""Writes the co-processor's installed image set into a folder:
  firmware_mnt/image/partition_table.xml  the partition table
  firmware_mnt/image/flash.bin            a 4 KiB header and the firmware's ELF
                                          (its platform-information block at
                                          0x20147FA4, its version text)
  firmware_mnt/image/partition_1.bin      the second partition's image
  firmware_mnt/image/kx4100_ver_info.txt  the versions the firmware is checked
                                          against
  firmware_mnt/image/modemr.jsn           the modem's configuration (PDR on)
  bt_firmware/image/tkbtfw20.mbn, tknv20.bin  the Bluetooth misc-data files
The firmware's version text is "TOLVEK_FW_VERSION=<apps version>" followed by
a NUL, where the simulated co-processor finds it once it has been flashed.
  make_image_set.py [--apps-version TEXT] <folder>
--apps-version names the application firmware's version (in flash.bin and in
the version file); TOLVEK.APPS.2.2-00057 unless given.
"""
import argparse
import os
import struct

APPS_VERSION = "TOLVEK.APPS.2.2-00057"
BT_VERSION = "TOLVEK.BT.3.0"
DSP_VERSION = "TOLVEK.DSP.1.4"
ELF_OFFSET = 4096
PLATFORM_INFO_VADDR = 0x20147FA4


def elf32(size, apps_version):
    """A 32-bit little-endian ELF of `size` bytes: a loadable segment and the
    platform-information segment (20 bytes at offset 0x200)."""
    header = bytearray(size)
    header[0:16] = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    struct.pack_into("<HHIIIIIHHHHHH", header, 16, 2, 40, 1, 0, 52, 0, 0, 52, 32, 2, 40, 0, 0)
    # type, offset, vaddr, paddr, filesz, memsz, flags, align
    struct.pack_into("<IIIIIIII", header, 52, 1, 0x1000, 0x20000000, 0x20000000,
                     size - 0x1000, size - 0x1000, 5, 4)
    struct.pack_into("<IIIIIIII", header, 84, 1, 0x200, PLATFORM_INFO_VADDR,
                     PLATFORM_INFO_VADDR, 20, 20, 6, 4)
    for i in range(0x1000, size):
        header[i] = (i * 7 + 3) & 0xFF
    marker = b"TOLVEK_FW_VERSION=" + apps_version.encode() + b"\0"
    header[0x300:0x300 + len(marker)] = marker
    return bytes(header)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as out:
        out.write(data)


def main():
    parser = argparse.ArgumentParser(description="Writes the co-processor's image set.")
    parser.add_argument("--apps-version", default=APPS_VERSION)
    parser.add_argument("folder")
    args = parser.parse_args()
    out = args.folder
    image = os.path.join(out, "firmware_mnt", "image")
    write(os.path.join(image, "partition_table.xml"), f"""<?xml version="1.0"?>
<Flash>
  <mbr><Partition_1_SBL_Offset>{ELF_OFFSET}</Partition_1_SBL_Offset></mbr>
  <Bank_1>
    <Partition_table>
      <no_of_partitions>2</no_of_partitions>
      <Partition>
        <Offset>0x300000</Offset><img_id>5</img_id><Partition_Name>bt_data</Partition_Name>
        <size>0x10000</size><HostSpecificInfo><PartType>1</PartType></HostSpecificInfo>
      </Partition>
      <Partition>
        <Offset>0x310000</Offset><img_id>6</img_id><Partition_Name>ps_store</Partition_Name>
        <size>0x8000</size><HostSpecificInfo><PartType>1</PartType></HostSpecificInfo>
      </Partition>
    </Partition_table>
  </Bank_1>
</Flash>
""")
    write(os.path.join(image, "flash.bin"), bytes([0xA5]) * ELF_OFFSET + elf32(16384, args.apps_version))
    write(os.path.join(image, "partition_1.bin"), bytes((i * 13) & 0xFF for i in range(6000)))
    write(os.path.join(image, "kx4100_ver_info.txt"),
          f'"apps_cochip": "{args.apps_version}"\n"btfw_cochip": "{BT_VERSION}"\n'
          f'"dsp_cochip": "{DSP_VERSION}"\n')
    write(os.path.join(image, "modemr.jsn"), '{"sr_domain": "wlan_pd", "pdr_enabled": true}\n')
    bt = os.path.join(out, "bt_firmware", "image")
    write(os.path.join(bt, "tkbtfw20.mbn"), bytes((i * 31 + 1) & 0xFF for i in range(10000)))
    write(os.path.join(bt, "tknv20.bin"), bytes((i * 5) & 0xFF for i in range(300)))


if __name__ == "__main__":
    main()
