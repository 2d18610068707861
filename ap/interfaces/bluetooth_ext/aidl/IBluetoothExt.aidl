package vendor.norvale.bluetooth_ext;

/**
 * HCI injection: one command of the caller's opcode (16 bits, 0 to 0xFFFF)
 * and parameters, sent to the controller; the result is true exactly when
 * the controller answered it with status 0.
 */
@VintfStability
interface IBluetoothExt {
    boolean setBluetoothCmdPacket(int opcode, in byte[] params);
}
