import type { Deflated } from "./deflate";

// Writes a ZIP archive of DEFLATE entries into a Blob. Each entry leaves script memory as a Blob
// part as soon as it is added, so an archive of large pictures never exists as one array.

const ZIP_TOO_LARGE = "The presentation is too large to write: it would exceed 4 GB or 65,535 parts";

const ZIP32_LIMIT = 0xffffffff;
const ENTRY_LIMIT = 0xffff;

function dosDateTime(date: Date): { time: number; day: number } {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    day: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

const utf8 = new TextEncoder();

export class ZipBlobWriter {
  private readonly parts: Blob[] = [];
  private readonly directory: Uint8Array<ArrayBuffer>[] = [];
  private offset = 0;
  private readonly stamp = dosDateTime(new Date());

  add(name: string, { data, crc, size }: Deflated): void {
    const nameBytes = utf8.encode(name);
    // Bit 11: the name is UTF-8.
    const flags = nameBytes.length === name.length ? 0 : 0x0800;
    const headerOffset = this.offset;
    if (this.directory.length + 1 > ENTRY_LIMIT || headerOffset + 30 + nameBytes.length + data.length > ZIP32_LIMIT) {
      throw new Error(ZIP_TOO_LARGE);
    }

    const local = new Uint8Array(30 + nameBytes.length);
    const header = new DataView(local.buffer);
    header.setUint32(0, 0x04034b50, true);
    header.setUint16(4, 20, true); // version needed: DEFLATE
    header.setUint16(6, flags, true);
    header.setUint16(8, 8, true); // DEFLATE
    header.setUint16(10, this.stamp.time, true);
    header.setUint16(12, this.stamp.day, true);
    header.setUint32(14, crc, true);
    header.setUint32(18, data.length, true);
    header.setUint32(22, size, true);
    header.setUint16(26, nameBytes.length, true);
    local.set(nameBytes, 30);
    this.parts.push(new Blob([local, data as Uint8Array<ArrayBuffer>]));
    this.offset += local.length + data.length;

    const central = new Uint8Array(46 + nameBytes.length);
    const record = new DataView(central.buffer);
    record.setUint32(0, 0x02014b50, true);
    record.setUint16(4, 20, true); // made by: DOS attributes, version 2.0
    central.set(local.subarray(4, 30), 6); // version needed through name length, as in the local header
    record.setUint32(42, headerOffset, true);
    central.set(nameBytes, 46);
    this.directory.push(central);
  }

  finish(type: string): Blob {
    const size = this.directory.reduce((sum, record) => sum + record.length, 0);
    if (this.offset + size > ZIP32_LIMIT) throw new Error(ZIP_TOO_LARGE);
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, this.directory.length, true);
    view.setUint16(10, this.directory.length, true);
    view.setUint32(12, size, true);
    view.setUint32(16, this.offset, true);
    return new Blob([...this.parts, ...this.directory, end], { type });
  }
}
