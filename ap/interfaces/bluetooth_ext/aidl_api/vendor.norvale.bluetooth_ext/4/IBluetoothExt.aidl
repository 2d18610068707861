// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@VintfStability
interface IBluetoothExt {
    boolean setBluetoothCmdPacket(in int opcode, in byte[] params);
}
