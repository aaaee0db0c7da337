#include "base/ProgramSettings.h"

#include "base/PrivateFiles.h"

// A folder of the user's own: the recording's fixed name is safe there.
QString TempDir = ProgramCacheFolder();
qint32 LPTNumber = 1;
qint32 MarkUnsensitivityTime = 1000;
qint32 DocWindowState = 2;
qint32 DocumentSize = 100;
qint32 InSampleRate = 44100;
qint32 OutSampleRate = 44100;
qint32 InQuant = 16;
qint32 OutQuant = 16;
qint32 RecordBuffSize = 8192;
qint32 PlayBuffSize = 8192;
qint32 ReadBuffSize = 512;
qint32 RMSBuffNumber = 512;
qint32 WaveINDevID = 0;
qint32 WaveOUTDevID = 0;
