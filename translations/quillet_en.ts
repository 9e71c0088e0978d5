<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>PortOpen</name>
    <message>
        <source>Не могу открыть порт!</source>
        <translation>Cannot open the port!</translation>
    </message>
</context>
<context>
    <name>PortReason</name>
    <message>
        <source>скорость</source>
        <translation>baud rate</translation>
    </message>
    <message>
        <source>биты данных</source>
        <translation>data bits</translation>
    </message>
    <message>
        <source>чётность</source>
        <translation>parity</translation>
    </message>
    <message>
        <source>стоповые биты</source>
        <translation>stop bits</translation>
    </message>
    <message>
        <source>занят программой %1</source>
        <translation>in use by %1</translation>
    </message>
    <message>
        <source>занят программами %1</source>
        <translation>in use by %1</translation>
    </message>
    <message>
        <source>занят программами %1 и ещё %2</source>
        <translation>in use by %1 and %2 more</translation>
    </message>
    <message>
        <source>%1: недопустимое значение %2</source>
        <translation>%1: invalid value %2</translation>
    </message>
    <message>
        <source>нет такого устройства</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>занят другой программой</source>
        <translation>in use by another program</translation>
    </message>
    <message>
        <source>нет доступа: добавьте пользователя в группу dialout</source>
        <translation>permission denied: add the user to the dialout group</translation>
    </message>
    <message>
        <source>устройство не отвечает (ошибка ввода-вывода)</source>
        <translation>the device does not respond (input/output error)</translation>
    </message>
    <message>
        <source>не последовательный порт</source>
        <translation>not a serial device</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Quillet + (Light)</source>
        <translation>Quillet + (Light)</translation>
    </message>
    <message>
        <source>Версия</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>1.0.0.0</source>
        <translation>1.0.0.0</translation>
    </message>
    <message>
        <source>Программа для тестирования протокола Kalmir</source>
        <translation>A program for testing the Kalmir protocol</translation>
    </message>
    <message>
        <source>© Quillet project</source>
        <translation>© Quillet project</translation>
    </message>
    <message>
        <source>Распространяется по лицензии MIT</source>
        <translation>Distributed under the MIT licence</translation>
    </message>
    <message>
        <source>Тел.: +0 000 000-00-00</source>
        <translation>Tel.: +0 000 000-00-00</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>quillet@example.org</source>
        <translation>quillet@example.org</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Не могу запомнить выбор языка!</source>
        <translation>Cannot remember the language chosen!</translation>
    </message>
</context>
<context>
    <name>TDInOutTest</name>
    <message>
        <source>Модуль 0</source>
        <translation>Module 0</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>Модуль 0: Выход</source>
        <translation>Module 0: Output</translation>
    </message>
    <message>
        <source>Вход</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>Модуль 0: Вход</source>
        <translation>Module 0: Input</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>Модуль 0, выход 1</source>
        <translation>Module 0, output 1</translation>
    </message>
    <message>
        <source>Модуль 0, вход 1: -</source>
        <translation>Module 0, input 1: -</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>Модуль 0, выход 2</source>
        <translation>Module 0, output 2</translation>
    </message>
    <message>
        <source>Модуль 0, вход 2: -</source>
        <translation>Module 0, input 2: -</translation>
    </message>
    <message>
        <source>3</source>
        <translation>3</translation>
    </message>
    <message>
        <source>Модуль 0, выход 3</source>
        <translation>Module 0, output 3</translation>
    </message>
    <message>
        <source>Модуль 0, вход 3: -</source>
        <translation>Module 0, input 3: -</translation>
    </message>
    <message>
        <source>4</source>
        <translation>4</translation>
    </message>
    <message>
        <source>Модуль 0, выход 4</source>
        <translation>Module 0, output 4</translation>
    </message>
    <message>
        <source>Модуль 0, вход 4: -</source>
        <translation>Module 0, input 4: -</translation>
    </message>
    <message>
        <source>5</source>
        <translation>5</translation>
    </message>
    <message>
        <source>Модуль 0, выход 5</source>
        <translation>Module 0, output 5</translation>
    </message>
    <message>
        <source>Модуль 0, вход 5: -</source>
        <translation>Module 0, input 5: -</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>Модуль 0, выход 6</source>
        <translation>Module 0, output 6</translation>
    </message>
    <message>
        <source>Модуль 0, вход 6: -</source>
        <translation>Module 0, input 6: -</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>Модуль 0, выход 7</source>
        <translation>Module 0, output 7</translation>
    </message>
    <message>
        <source>Модуль 0, вход 7: -</source>
        <translation>Module 0, input 7: -</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>Модуль 0, выход 8</source>
        <translation>Module 0, output 8</translation>
    </message>
    <message>
        <source>Модуль 0, вход 8: -</source>
        <translation>Module 0, input 8: -</translation>
    </message>
    <message>
        <source>Модуль 1</source>
        <translation>Module 1</translation>
    </message>
    <message>
        <source>Модуль 1: Выход</source>
        <translation>Module 1: Output</translation>
    </message>
    <message>
        <source>Модуль 1: Вход</source>
        <translation>Module 1: Input</translation>
    </message>
    <message>
        <source>Модуль 1, выход 1</source>
        <translation>Module 1, output 1</translation>
    </message>
    <message>
        <source>Модуль 1, вход 1: -</source>
        <translation>Module 1, input 1: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 2</source>
        <translation>Module 1, output 2</translation>
    </message>
    <message>
        <source>Модуль 1, вход 2: -</source>
        <translation>Module 1, input 2: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 3</source>
        <translation>Module 1, output 3</translation>
    </message>
    <message>
        <source>Модуль 1, вход 3: -</source>
        <translation>Module 1, input 3: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 4</source>
        <translation>Module 1, output 4</translation>
    </message>
    <message>
        <source>Модуль 1, вход 4: -</source>
        <translation>Module 1, input 4: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 5</source>
        <translation>Module 1, output 5</translation>
    </message>
    <message>
        <source>Модуль 1, вход 5: -</source>
        <translation>Module 1, input 5: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 6</source>
        <translation>Module 1, output 6</translation>
    </message>
    <message>
        <source>Модуль 1, вход 6: -</source>
        <translation>Module 1, input 6: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 7</source>
        <translation>Module 1, output 7</translation>
    </message>
    <message>
        <source>Модуль 1, вход 7: -</source>
        <translation>Module 1, input 7: -</translation>
    </message>
    <message>
        <source>Модуль 1, выход 8</source>
        <translation>Module 1, output 8</translation>
    </message>
    <message>
        <source>Модуль 1, вход 8: -</source>
        <translation>Module 1, input 8: -</translation>
    </message>
    <message>
        <source>Модуль 2</source>
        <translation>Module 2</translation>
    </message>
    <message>
        <source>Модуль 2: Выход</source>
        <translation>Module 2: Output</translation>
    </message>
    <message>
        <source>Модуль 2: Вход</source>
        <translation>Module 2: Input</translation>
    </message>
    <message>
        <source>Модуль 2, выход 1</source>
        <translation>Module 2, output 1</translation>
    </message>
    <message>
        <source>Модуль 2, вход 1: -</source>
        <translation>Module 2, input 1: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 2</source>
        <translation>Module 2, output 2</translation>
    </message>
    <message>
        <source>Модуль 2, вход 2: -</source>
        <translation>Module 2, input 2: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 3</source>
        <translation>Module 2, output 3</translation>
    </message>
    <message>
        <source>Модуль 2, вход 3: -</source>
        <translation>Module 2, input 3: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 4</source>
        <translation>Module 2, output 4</translation>
    </message>
    <message>
        <source>Модуль 2, вход 4: -</source>
        <translation>Module 2, input 4: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 5</source>
        <translation>Module 2, output 5</translation>
    </message>
    <message>
        <source>Модуль 2, вход 5: -</source>
        <translation>Module 2, input 5: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 6</source>
        <translation>Module 2, output 6</translation>
    </message>
    <message>
        <source>Модуль 2, вход 6: -</source>
        <translation>Module 2, input 6: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 7</source>
        <translation>Module 2, output 7</translation>
    </message>
    <message>
        <source>Модуль 2, вход 7: -</source>
        <translation>Module 2, input 7: -</translation>
    </message>
    <message>
        <source>Модуль 2, выход 8</source>
        <translation>Module 2, output 8</translation>
    </message>
    <message>
        <source>Модуль 2, вход 8: -</source>
        <translation>Module 2, input 8: -</translation>
    </message>
    <message>
        <source>Модуль 3</source>
        <translation>Module 3</translation>
    </message>
    <message>
        <source>Модуль 3: Выход</source>
        <translation>Module 3: Output</translation>
    </message>
    <message>
        <source>Модуль 3: Вход</source>
        <translation>Module 3: Input</translation>
    </message>
    <message>
        <source>Модуль 3, выход 1</source>
        <translation>Module 3, output 1</translation>
    </message>
    <message>
        <source>Модуль 3, вход 1: -</source>
        <translation>Module 3, input 1: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 2</source>
        <translation>Module 3, output 2</translation>
    </message>
    <message>
        <source>Модуль 3, вход 2: -</source>
        <translation>Module 3, input 2: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 3</source>
        <translation>Module 3, output 3</translation>
    </message>
    <message>
        <source>Модуль 3, вход 3: -</source>
        <translation>Module 3, input 3: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 4</source>
        <translation>Module 3, output 4</translation>
    </message>
    <message>
        <source>Модуль 3, вход 4: -</source>
        <translation>Module 3, input 4: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 5</source>
        <translation>Module 3, output 5</translation>
    </message>
    <message>
        <source>Модуль 3, вход 5: -</source>
        <translation>Module 3, input 5: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 6</source>
        <translation>Module 3, output 6</translation>
    </message>
    <message>
        <source>Модуль 3, вход 6: -</source>
        <translation>Module 3, input 6: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 7</source>
        <translation>Module 3, output 7</translation>
    </message>
    <message>
        <source>Модуль 3, вход 7: -</source>
        <translation>Module 3, input 7: -</translation>
    </message>
    <message>
        <source>Модуль 3, выход 8</source>
        <translation>Module 3, output 8</translation>
    </message>
    <message>
        <source>Модуль 3, вход 8: -</source>
        <translation>Module 3, input 8: -</translation>
    </message>
    <message>
        <source>Открыть порт</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>Закрыть порт</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>Режим для входов</source>
        <translation>Input mode</translation>
    </message>
    <message>
        <source>Запись/Чтение</source>
        <translation>Write/Read</translation>
    </message>
    <message>
        <source>Режим для входов: Запись/Чтение</source>
        <translation>Input mode: Write/Read</translation>
    </message>
    <message>
        <source>Тип терминала</source>
        <translation>Terminal type</translation>
    </message>
    <message>
        <source>RX-47</source>
        <translation>RX-47</translation>
    </message>
    <message>
        <source>Тип терминала: RX-47</source>
        <translation>Terminal type: RX-47</translation>
    </message>
    <message>
        <source>RX-12/19</source>
        <translation>RX-12/19</translation>
    </message>
    <message>
        <source>Тип терминала: RX-12/19</source>
        <translation>Terminal type: RX-12/19</translation>
    </message>
    <message>
        <source>Модуль %1, вход %2: %3</source>
        <translation>Module %1, input %2: %3</translation>
    </message>
    <message>
        <source>Модуль %1, вход %2: -</source>
        <translation>Module %1, input %2: -</translation>
    </message>
</context>
<context>
    <name>TExchangeLog</name>
    <message>
        <source>Вес</source>
        <translation>Weight</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>График веса</source>
        <translation>Weight chart</translation>
    </message>
    <message>
        <source>Журнал обмена</source>
        <translation>Exchange log</translation>
    </message>
    <message>
        <source>Обмены</source>
        <translation>Exchanges</translation>
    </message>
    <message>
        <source>Прокрутка столбцов</source>
        <translation>Column scrolling</translation>
    </message>
    <message>
        <source>только ошибки</source>
        <translation>failures only</translation>
    </message>
    <message>
        <source>Остановить прокрутку</source>
        <translation>Stop scrolling</translation>
    </message>
    <message>
        <source>Вести журнал</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Копировать выделенные строки</source>
        <translation>Copy the selected rows</translation>
    </message>
    <message>
        <source>Что сохранить</source>
        <translation>What to save</translation>
    </message>
    <message>
        <source>журнал обмена</source>
        <translation>exchange log</translation>
    </message>
    <message>
        <source>показания веса</source>
        <translation>weight readings</translation>
    </message>
    <message>
        <source>Сохранить…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Статистика опроса</source>
        <translation>Polling statistics</translation>
    </message>
    <message>
        <source>Обмен</source>
        <translation>Exchanges</translation>
    </message>
    <message>
        <source>Последняя ошибка: %1, %2</source>
        <translation>Last failure: %1, %2</translation>
    </message>
    <message>
        <source>Обменов: %1, ответов: %2, ошибок: %3 (нет ответа: %4, контрольная сумма: %5, переполнение: %6, обрыв кадра: %7, ответ после тайм-аута: %8)</source>
        <translation>Exchanges: %1, answers: %2, failures: %3 (no answer: %4, checksum: %5, overflow: %6, broken frame: %7, answer after time-out: %8)</translation>
    </message>
    <message>
        <source>; ответов не разобрано: %1</source>
        <translation>; answers not decoded: %1</translation>
    </message>
    <message>
        <source>; время ответа, мс: мин %1, медиана %2, 95 % %3, макс %4</source>
        <translation>; response time, ms: min %1, median %2, 95 % %3, max %4</translation>
    </message>
    <message>
        <source>; старых записей отброшено: %1</source>
        <translation>; old records dropped: %1</translation>
    </message>
    <message>
        <source>Сохранить</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>вес.csv</source>
        <translation>weight.csv</translation>
    </message>
    <message>
        <source>журнал.csv</source>
        <translation>log.csv</translation>
    </message>
    <message>
        <source>CSV (*.csv);;Все файлы (*)</source>
        <translation>CSV (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>Не могу сохранить файл!</source>
        <translation>Cannot save the file!</translation>
    </message>
    <message>
        <source>Сохранение…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Сохранение</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>журнал полон, и опрос отбросил записи раньше, чем они были сохранены. Снимите «Вести журнал» и сохраните снова.</source>
        <translation>the log is full, and polling dropped records before they were saved. Untick “Record” and save again.</translation>
    </message>
    <message>
        <source>Отчёт…</source>
        <translation>Report…</translation>
    </message>
    <message>
        <source>Отчёт о проверке в PDF</source>
        <translation>Check report as PDF</translation>
    </message>
    <message>
        <source>Печать…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>Печать отчёта о проверке</source>
        <translation>Print the check report</translation>
    </message>
    <message>
        <source>; эхо: %1</source>
        <translation>; echo: %1</translation>
    </message>
    <message>
        <source>; эхо не совпало с запросом: %1</source>
        <translation>; echo mismatch: %1</translation>
    </message>
</context>
<context>
    <name>TExchangeModel</name>
    <message>
        <source>Чтение веса</source>
        <translation>Weight reading</translation>
    </message>
    <message>
        <source>Входы/выходы</source>
        <translation>Inputs/outputs</translation>
    </message>
    <message>
        <source>Произвольные запросы</source>
        <translation>Free-form requests</translation>
    </message>
    <message>
        <source>ответ</source>
        <translation>answer</translation>
    </message>
    <message>
        <source>нет ответа</source>
        <translation>no answer</translation>
    </message>
    <message>
        <source>ошибка контрольной суммы</source>
        <translation>checksum error</translation>
    </message>
    <message>
        <source>переполнение буфера</source>
        <translation>buffer overflow</translation>
    </message>
    <message>
        <source>обрыв кадра</source>
        <translation>broken frame</translation>
    </message>
    <message>
        <source>ответ после тайм-аута</source>
        <translation>answer after time-out</translation>
    </message>
    <message>
        <source>прервано закрытием порта</source>
        <translation>cut off by closing the port</translation>
    </message>
    <message>
        <source>ответ не разобран</source>
        <translation>answer not decoded</translation>
    </message>
    <message>
        <source>запись выходов подтверждена</source>
        <translation>outputs write acknowledged</translation>
    </message>
    <message>
        <source>», лампы: нет</source>
        <translation>”, lamps: none</translation>
    </message>
    <message>
        <source>», лампы: </source>
        <translation>”, lamps: </translation>
    </message>
    <message>
        <source>индикатор «</source>
        <translation>indicator “</translation>
    </message>
    <message>
        <source>, статус </source>
        <translation>, status </translation>
    </message>
    <message>
        <source>выходы: </source>
        <translation>outputs: </translation>
    </message>
    <message>
        <source>входы: </source>
        <translation>inputs: </translation>
    </message>
    <message>
        <source>модуль </source>
        <translation>module </translation>
    </message>
    <message>
        <source>вес </source>
        <translation>weight </translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Окно</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>Запрос</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>Ответ</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>Время ответа, мс</source>
        <translation>Response time, ms</translation>
    </message>
    <message>
        <source>Значение</source>
        <translation>Meaning</translation>
    </message>
    <message>
        <source>Прослушивание линии</source>
        <translation>Line monitor</translation>
    </message>
    <message>
        <source>эхо не совпало с запросом</source>
        <translation>echo mismatch</translation>
    </message>
    <message>
        <source>эхо · %1</source>
        <translation>echo · %1</translation>
    </message>
</context>
<context>
    <name>TFirstWin</name>
    <message>
        <source>Отображение веса</source>
        <translation>Weight display</translation>
    </message>
    <message>
        <source>Б</source>
        <translation>Б</translation>
    </message>
    <message>
        <source>Н</source>
        <translation>Н</translation>
    </message>
    <message>
        <source>С</source>
        <translation>С</translation>
    </message>
    <message>
        <source>&gt;0&lt;</source>
        <translation>&gt;0&lt;</translation>
    </message>
    <message>
        <source>Содержание индикаторов </source>
        <translation>Indicator content </translation>
    </message>
    <message>
        <source>(только для RX-47)</source>
        <translation>(RX-47 only)</translation>
    </message>
    <message>
        <source>Содержание индикаторов</source>
        <translation>Indicator content</translation>
    </message>
    <message>
        <source>RX-47</source>
        <translation>RX-47</translation>
    </message>
    <message>
        <source>RX-12/19 (Kalmir)</source>
        <translation>RX-12/19 (Kalmir)</translation>
    </message>
    <message>
        <source>Всего передано посылок:</source>
        <translation>Frames sent:</translation>
    </message>
    <message>
        <source>_</source>
        <translation>_</translation>
    </message>
    <message>
        <source>Всего передано посылок</source>
        <translation>Frames sent</translation>
    </message>
    <message>
        <source>Ошибочных посылок:</source>
        <translation>Failed frames:</translation>
    </message>
    <message>
        <source>Ошибочных посылок</source>
        <translation>Failed frames</translation>
    </message>
    <message>
        <source>Открыть порт</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>Закрыть порт</source>
        <translation>Close port</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Quillet +  |  3        (Light)</source>
        <translation>Quillet +  |  3        (Light)</translation>
    </message>
    <message>
        <source>Панель инструментов</source>
        <translation>Tool bar</translation>
    </message>
    <message>
        <source>Чтение веса</source>
        <translation>Weight reading</translation>
    </message>
    <message>
        <source>Чтение состояний дискретных входов/выходов</source>
        <translation>Discrete inputs/outputs</translation>
    </message>
    <message>
        <source>Произвольные запросы</source>
        <translation>Free-form requests</translation>
    </message>
    <message>
        <source>Настройка</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Журнал обмена</source>
        <translation>Exchange log</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Прослушивание линии</source>
        <translation>Line monitor</translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>Настройка порта</source>
        <translation>Port settings</translation>
    </message>
    <message>
        <source>Скорость</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>2400</source>
        <translation>2400</translation>
    </message>
    <message>
        <source>Скорость: 2400</source>
        <translation>Baud rate: 2400</translation>
    </message>
    <message>
        <source>4800</source>
        <translation>4800</translation>
    </message>
    <message>
        <source>Скорость: 4800</source>
        <translation>Baud rate: 4800</translation>
    </message>
    <message>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <source>Скорость: 9600</source>
        <translation>Baud rate: 9600</translation>
    </message>
    <message>
        <source>19200</source>
        <translation>19200</translation>
    </message>
    <message>
        <source>Скорость: 19200</source>
        <translation>Baud rate: 19200</translation>
    </message>
    <message>
        <source>38400</source>
        <translation>38400</translation>
    </message>
    <message>
        <source>Скорость: 38400</source>
        <translation>Baud rate: 38400</translation>
    </message>
    <message>
        <source>57600</source>
        <translation>57600</translation>
    </message>
    <message>
        <source>Скорость: 57600</source>
        <translation>Baud rate: 57600</translation>
    </message>
    <message>
        <source>115200</source>
        <translation>115200</translation>
    </message>
    <message>
        <source>Скорость: 115200</source>
        <translation>Baud rate: 115200</translation>
    </message>
    <message>
        <source>Паритет</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Паритет: Нет</source>
        <translation>Parity: None</translation>
    </message>
    <message>
        <source>Чет</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Паритет: Чет</source>
        <translation>Parity: Even</translation>
    </message>
    <message>
        <source>Нечет</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Паритет: Нечет</source>
        <translation>Parity: Odd</translation>
    </message>
    <message>
        <source>Стоповые биты</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>1 стоп бит</source>
        <translation>1 stop bit</translation>
    </message>
    <message>
        <source>Стоповые биты: 1 стоп бит</source>
        <translation>Stop bits: 1 stop bit</translation>
    </message>
    <message>
        <source>1.5 стоп бита</source>
        <translation>1.5 stop bits</translation>
    </message>
    <message>
        <source>Стоповые биты: 1.5 стоп бита</source>
        <translation>Stop bits: 1.5 stop bits</translation>
    </message>
    <message>
        <source>2 стоп бита</source>
        <translation>2 stop bits</translation>
    </message>
    <message>
        <source>Стоповые биты: 2 стоп бита</source>
        <translation>Stop bits: 2 stop bits</translation>
    </message>
    <message>
        <source>Сет. номер</source>
        <translation>Net. no.</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>COM 1</source>
        <translation>COM 1</translation>
    </message>
    <message>
        <source>COM 2</source>
        <translation>COM 2</translation>
    </message>
    <message>
        <source>COM 3</source>
        <translation>COM 3</translation>
    </message>
    <message>
        <source>COM 4</source>
        <translation>COM 4</translation>
    </message>
    <message>
        <source>COM 5</source>
        <translation>COM 5</translation>
    </message>
    <message>
        <source>COM 6</source>
        <translation>COM 6</translation>
    </message>
    <message>
        <source>COM 7</source>
        <translation>COM 7</translation>
    </message>
    <message>
        <source>COM 8</source>
        <translation>COM 8</translation>
    </message>
    <message>
        <source>COM 9</source>
        <translation>COM 9</translation>
    </message>
    <message>
        <source>COM 10</source>
        <translation>COM 10</translation>
    </message>
    <message>
        <source>COM 11</source>
        <translation>COM 11</translation>
    </message>
    <message>
        <source>COM 12</source>
        <translation>COM 12</translation>
    </message>
    <message>
        <source>COM 13</source>
        <translation>COM 13</translation>
    </message>
    <message>
        <source>COM 14</source>
        <translation>COM 14</translation>
    </message>
    <message>
        <source>COM 15</source>
        <translation>COM 15</translation>
    </message>
    <message>
        <source>COM 16</source>
        <translation>COM 16</translation>
    </message>
    <message>
        <source>COM 17</source>
        <translation>COM 17</translation>
    </message>
    <message>
        <source>COM 18</source>
        <translation>COM 18</translation>
    </message>
    <message>
        <source>COM 19</source>
        <translation>COM 19</translation>
    </message>
    <message>
        <source>Устройство порта</source>
        <translation>Port device</translation>
    </message>
    <message>
        <source>Поиск…</source>
        <translation>Search…</translation>
    </message>
    <message>
        <source>Найти терминал на выбранном порту: скорости и сетевые номера по очереди</source>
        <translation>Find a terminal on the chosen port: each baud rate and network number in turn</translation>
    </message>
    <message>
        <source>Поиск терминала</source>
        <translation>Terminal search</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source> (порт не обнаружен)</source>
        <translation> (port not found)</translation>
    </message>
    <message>
        <source>нет прав</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>на его месте папка</source>
        <translation>a folder is in its place</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>слишком большой</source>
        <translation>too large</translation>
    </message>
    <message>
        <source>ошибка ввода-вывода</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>нет места на диске</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>файловая система только для чтения</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>Номера COM не сохраняются: файл %1 не читается (%2). Номера действуют до выхода из программы, файл не изменяется.</source>
        <translation>COM numbers are not saved: the file %1 cannot be read (%2). The numbers last until the program ends; the file is left as it is.</translation>
    </message>
    <message>
        <source>Номера COM не сохраняются: файл %1 не записывается (%2). Номера действуют до выхода из программы.</source>
        <translation>COM numbers are not saved: the file %1 cannot be written (%2). The numbers last until the program ends.</translation>
    </message>
    <message>
        <source>Нет свободного номера COM (3–19 заняты): </source>
        <translation>No free COM number (3–19 are taken): </translation>
    </message>
    <message>
        <source>Устройство порта: </source>
        <translation>Port device: </translation>
    </message>
    <message>
        <source>Выберите порт, на котором искать терминал.</source>
        <translation>Choose the port to search for a terminal on.</translation>
    </message>
    <message>
        <source>Эхо линии</source>
        <translation>Line echo</translation>
    </message>
    <message>
        <source>Адаптер RS-485 слышит свою передачу: запрос возвращается перед ответом и снимается. «авто» узнаёт это по линии</source>
        <translation>The RS-485 adapter hears its own transmission: the request comes back before the answer and is taken off. “auto” learns this from the line</translation>
    </message>
    <message>
        <source>авто</source>
        <translation>auto</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>off</translation>
    </message>
    <message>
        <source>есть</source>
        <translation>on</translation>
    </message>
    <message>
        <source>Эхо линии не сохранено: %1</source>
        <translation>The line echo was not saved: %1</translation>
    </message>
    <message>
        <source>Эхо линии:</source>
        <translation>Line echo:</translation>
    </message>
</context>
<context>
    <name>TListenModel</name>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Запросов</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>Ответов</source>
        <translation>Answers</translation>
    </message>
    <message>
        <source>Нет ответа</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>Ошибка КС</source>
        <translation>Bad checksum</translation>
    </message>
    <message>
        <source>Обрыв кадра</source>
        <translation>Broken frame</translation>
    </message>
    <message>
        <source>Переполнение</source>
        <translation>Overflow</translation>
    </message>
    <message>
        <source>Поздно</source>
        <translation>Late</translation>
    </message>
    <message>
        <source>Эхо</source>
        <translation>Echo</translation>
    </message>
    <message>
        <source>Последний вес</source>
        <translation>Last weight</translation>
    </message>
    <message>
        <source>Последний раз</source>
        <translation>Last heard</translation>
    </message>
    <message>
        <source>Медиана, мс</source>
        <translation>Median, ms</translation>
    </message>
    <message>
        <source>Макс., мс</source>
        <translation>Max., ms</translation>
    </message>
</context>
<context>
    <name>TListenWin</name>
    <message>
        <source>Прослушивание линии</source>
        <translation>Line monitor</translation>
    </message>
    <message>
        <source>Второй порт (RS-232):</source>
        <translation>Second port (RS-232):</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Второй порт</source>
        <translation>Second port</translation>
    </message>
    <message>
        <source>Отвод RS-232: порт, который слышит ответы терминала; первый порт слышит запросы</source>
        <translation>RS-232 tap: the port that hears the terminal&apos;s answers; the first port hears the requests</translation>
    </message>
    <message>
        <source>Начать прослушивание</source>
        <translation>Start listening</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Сохранить запись…</source>
        <translation>Save capture…</translation>
    </message>
    <message>
        <source>Терминалы на линии</source>
        <translation>Terminals on the line</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>нечет</source>
        <translation>odd</translation>
    </message>
    <message>
        <source>чет</source>
        <translation>even</translation>
    </message>
    <message>
        <source>маркер</source>
        <translation>mark</translation>
    </message>
    <message>
        <source>пробел</source>
        <translation>space</translation>
    </message>
    <message>
        <source>1 стоп бит</source>
        <translation>1 stop bit</translation>
    </message>
    <message>
        <source>1.5 стоп бита</source>
        <translation>1.5 stop bits</translation>
    </message>
    <message>
        <source>2 стоп бита</source>
        <translation>2 stop bits</translation>
    </message>
    <message>
        <source>Порт: %1, %2 бит/с, паритет: %3, %4</source>
        <translation>Port: %1, %2 bit/s, parity: %3, %4</translation>
    </message>
    <message>
        <source>не выбран</source>
        <translation>none chosen</translation>
    </message>
    <message>
        <source>Идёт прослушивание. </source>
        <translation>Listening. </translation>
    </message>
    <message>
        <source>Прослушивание остановлено. </source>
        <translation>Listening stopped. </translation>
    </message>
    <message>
        <source>Обменов: %1, кадров записано: %2</source>
        <translation>Exchanges: %1, frames captured: %2</translation>
    </message>
    <message>
        <source> (старых отброшено: %1)</source>
        <translation> (old ones dropped: %1)</translation>
    </message>
    <message>
        <source> Байтов вне кадров: %1.</source>
        <translation> Bytes outside frames: %1.</translation>
    </message>
    <message>
        <source> Кадры не складываются: похоже, линия работает на другой скорости или с другим паритетом.</source>
        <translation> No frames make sense: the line seems to run at another rate or parity.</translation>
    </message>
    <message>
        <source> Порт пропал (адаптер отключён?).</source>
        <translation> The port is gone (adapter unplugged?).</translation>
    </message>
    <message>
        <source>Сохранить запись</source>
        <translation>Save capture</translation>
    </message>
    <message>
        <source>линия.pcap</source>
        <translation>line.pcap</translation>
    </message>
    <message>
        <source>Запись pcap (*.pcap);;Все файлы (*)</source>
        <translation>pcap capture (*.pcap);;All files (*)</translation>
    </message>
    <message>
        <source>Не могу сохранить файл!</source>
        <translation>Cannot save the file!</translation>
    </message>
</context>
<context>
    <name>TMessEd</name>
    <message>
        <source>Запрос</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>№ т-ла (Dec)</source>
        <translation>Term. (Dec)</translation>
    </message>
    <message>
        <source>01</source>
        <translation>01</translation>
    </message>
    <message>
        <source>Номер терминала (десятичный)</source>
        <translation>Terminal number (decimal)</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>Hex (16)</source>
        <translation>Hex (16)</translation>
    </message>
    <message>
        <source>Запись байтов: Hex (16)</source>
        <translation>Byte notation: Hex (16)</translation>
    </message>
    <message>
        <source>Dec (10)</source>
        <translation>Dec (10)</translation>
    </message>
    <message>
        <source>Запись байтов: Dec (10)</source>
        <translation>Byte notation: Dec (10)</translation>
    </message>
    <message>
        <source>Тип терминала</source>
        <translation>Terminal type</translation>
    </message>
    <message>
        <source>RX-47</source>
        <translation>RX-47</translation>
    </message>
    <message>
        <source>Тип терминала: RX-47</source>
        <translation>Terminal type: RX-47</translation>
    </message>
    <message>
        <source>RX-12/19 (Kalmir)</source>
        <translation>RX-12/19 (Kalmir)</translation>
    </message>
    <message>
        <source>Тип терминала: RX-12/19 (Kalmir)</source>
        <translation>Terminal type: RX-12/19 (Kalmir)</translation>
    </message>
    <message>
        <source>Передать</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Кол-во байт принято:</source>
        <translation>Bytes received:</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>Кол-во байт принято: 0</source>
        <translation>Bytes received: 0</translation>
    </message>
    <message>
        <source>Запрос терминалу</source>
        <translation>Request to the terminal</translation>
    </message>
    <message>
        <source>Ответ терминала</source>
        <translation>Answer of the terminal</translation>
    </message>
    <message>
        <source>Ошибка:</source>
        <translation>Error:</translation>
    </message>
    <message>
        <source>Слишком длинная команда: в запросе помещается не более %1 байт команды (%2 байт вместе с номером терминала). Запрос не передан.</source>
        <translation>Command too long: a request holds at most %1 command bytes (%2 bytes with the terminal number). The request was not sent.</translation>
    </message>
    <message>
        <source>… (+%1 байт)</source>
        <translation>… (+%1 bytes)</translation>
    </message>
    <message>
        <source>Запрос вернулся эхом линии и снят: показан только ответ терминала</source>
        <translation>The request came back as the line’s echo and was taken off: only the terminal’s answer is shown</translation>
    </message>
    <message>
        <source>Эхо не совпало с запросом: ответ не принят</source>
        <translation>The echo did not match the request: no answer taken</translation>
    </message>
</context>
<context>
    <name>TReportDialog</name>
    <message>
        <source>Отчёт о проверке</source>
        <translation>Check report</translation>
    </message>
    <message>
        <source>Заводской или инвентарный номер терминала</source>
        <translation>Terminal&apos;s serial or inventory number</translation>
    </message>
    <message>
        <source>Заказчик или объект</source>
        <translation>Customer or site</translation>
    </message>
    <message>
        <source>Проверку провёл</source>
        <translation>Checked by</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Сохранить…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Сохранить отчёт</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Номер терминала (заводской или инвентарный):</source>
        <translation>Terminal no. (serial or inventory):</translation>
    </message>
    <message>
        <source>Заказчик или объект:</source>
        <translation>Customer or site:</translation>
    </message>
    <message>
        <source>Проверку провёл:</source>
        <translation>Checked by:</translation>
    </message>
    <message>
        <source>Комментарий:</source>
        <translation>Comment:</translation>
    </message>
    <message>
        <source>Не могу запомнить заказчика и проверяющего!</source>
        <translation>Cannot remember the customer and the engineer!</translation>
    </message>
    <message>
        <source>Печать…</source>
        <translation>Print…</translation>
    </message>
    <message>
        <source>Напечатать отчёт</source>
        <translation>Print the report</translation>
    </message>
</context>
<context>
    <name>TReportWriter</name>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Страница %1 из %2</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>Отчёт о проверке терминала</source>
        <translation>Terminal check report</translation>
    </message>
    <message>
        <source>%1 (№ %2–%3)</source>
        <translation>%1 (no. %2–%3)</translation>
    </message>
    <message>
        <source>Более ранние записи (%1) журнал уже не хранит: отчёт охватывает только последние %2.</source>
        <translation>The log no longer keeps %1 earlier records: the report covers only the last %2.</translation>
    </message>
    <message>
        <source>Терминал (заводской или инвентарный номер)</source>
        <translation>Terminal (serial or inventory number)</translation>
    </message>
    <message>
        <source>Тип терминала</source>
        <translation>Terminal type</translation>
    </message>
    <message>
        <source>Сетевой номер</source>
        <translation>Network number</translation>
    </message>
    <message>
        <source>Заказчик или объект</source>
        <translation>Customer or site</translation>
    </message>
    <message>
        <source>Проверку провёл</source>
        <translation>Checked by</translation>
    </message>
    <message>
        <source>Начало</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Окончание</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Параметры линии</source>
        <translation>Line settings</translation>
    </message>
    <message>
        <source>Программа</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>Компьютер</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Записи журнала обмена</source>
        <translation>Exchange log records</translation>
    </message>
    <message>
        <source>Комментарий: %1</source>
        <translation>Comment: %1</translation>
    </message>
    <message>
        <source>Заключение</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>Обмен по окнам</source>
        <translation>Exchanges by window</translation>
    </message>
    <message>
        <source>Обменов нет.</source>
        <translation>No exchanges.</translation>
    </message>
    <message>
        <source>Окно</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>Обменов</source>
        <translation>Exchanges</translation>
    </message>
    <message>
        <source>Ответов</source>
        <translation>Answers</translation>
    </message>
    <message>
        <source>Ошибок</source>
        <translation>Failures</translation>
    </message>
    <message>
        <source>Ошибки по причинам</source>
        <translation>Failures by reason</translation>
    </message>
    <message>
        <source>Время ответа, мс: мин / медиана / 95 % / макс</source>
        <translation>Response time, ms: min / median / 95 % / max</translation>
    </message>
    <message>
        <source>Вес</source>
        <translation>Weight</translation>
    </message>
    <message>
        <source>Показаний веса нет.</source>
        <translation>No weight readings.</translation>
    </message>
    <message>
        <source>Показаний: %1; первое: %2, последнее: %3, наименьшее: %4, наибольшее: %5</source>
        <translation>Readings: %1; first: %2, last: %3, least: %4, greatest: %5</translation>
    </message>
    <message>
        <source>Входы и выходы</source>
        <translation>Inputs and outputs</translation>
    </message>
    <message>
        <source>Модуль</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>Входы, бывшие включёнными</source>
        <translation>Inputs seen on</translation>
    </message>
    <message>
        <source>Записей выходов</source>
        <translation>Output writes</translation>
    </message>
    <message>
        <source>Записано последним</source>
        <translation>Last written</translation>
    </message>
    <message>
        <source>Чтений после записи</source>
        <translation>Read-backs</translation>
    </message>
    <message>
        <source>Чтение совпало с записью</source>
        <translation>Read-back matched</translation>
    </message>
    <message>
        <source>да</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>нет: %1 из %2 (записано 0x%3, прочитано 0x%4)</source>
        <translation>no: %1 of %2 (written 0x%3, read 0x%4)</translation>
    </message>
    <message>
        <source>№</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Запрос</source>
        <translation>Request</translation>
    </message>
    <message>
        <source>Принято</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>Причина</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>Ответ</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>Произвольные запросы (последние %1)</source>
        <translation>Free-form requests (last %1)</translation>
    </message>
    <message>
        <source>Ошибки</source>
        <translation>Failures</translation>
    </message>
    <message>
        <source>Ошибок нет.</source>
        <translation>No failures.</translation>
    </message>
    <message>
        <source>Первые %1 ошибок.</source>
        <translation>The first %1 failures.</translation>
    </message>
    <message>
        <source>И ещё ошибок: %1.</source>
        <translation>And %1 more failures.</translation>
    </message>
    <message>
        <source>отчёт не удалось вывести</source>
        <translation>the report could not be drawn</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Нечет</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Чет</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Маркер</source>
        <translation>Mark</translation>
    </message>
    <message>
        <source>Пробел</source>
        <translation>Space</translation>
    </message>
    <message>
        <source>отчёт</source>
        <translation>report</translation>
    </message>
    <message>
        <source>Сохранить отчёт</source>
        <translation>Save report</translation>
    </message>
    <message>
        <source>PDF (*.pdf);;Все файлы (*)</source>
        <translation>PDF (*.pdf);;All files (*)</translation>
    </message>
    <message>
        <source>Печать отчёта</source>
        <translation>Print report</translation>
    </message>
    <message>
        <source>Не могу напечатать отчёт!</source>
        <translation>Cannot print the report!</translation>
    </message>
    <message>
        <source>%1: нет ни одного ответа (запросов: %2)</source>
        <translation>%1: no answer at all (requests: %2)</translation>
    </message>
    <message>
        <source>%1: %2 — %3</source>
        <translation>%1: %2: %3</translation>
    </message>
    <message>
        <source>%1: модуль %2, выходы записаны %3, прочитаны %4</source>
        <translation>%1: module %2, outputs written %3, read back %4</translation>
    </message>
    <message>
        <source>Замечаний нет</source>
        <translation>No findings</translation>
    </message>
    <message>
        <source>Не могу сохранить файл!</source>
        <translation>Cannot save the file!</translation>
    </message>
    <message>
        <source>непредвиденная ошибка</source>
        <translation>unexpected error</translation>
    </message>
    <message>
        <source>%1: нет ни одного ответа (запросов: %2; все — %3)</source>
        <translation>%1: no answer at all (requests: %2, each a %3)</translation>
    </message>
    <message>
        <source>%1: ни один ответ не разобран (ответов: %2)</source>
        <translation>%1: no answer decoded (answers: %2)</translation>
    </message>
    <message>
        <source>Обменов без журнала: %1 (№ %2)</source>
        <translation>Exchanges not logged: %1 (No. %2)</translation>
    </message>
    <message>
        <source>повреждено (байт %1)</source>
        <translation>damaged (byte %1)</translation>
    </message>
    <message>
        <source>%1 бит/с</source>
        <translation>%1 bit/s</translation>
    </message>
    <message>
        <source>%1, 8 бит данных, паритет: %2, стоповых бит: %3</source>
        <translation>%1, 8 data bits, parity: %2, stop bits: %3</translation>
    </message>
</context>
<context>
    <name>TSearchDialog</name>
    <message>
        <source>нет чётности</source>
        <translation>no parity</translation>
    </message>
    <message>
        <source>чёт</source>
        <translation>even</translation>
    </message>
    <message>
        <source>нечёт</source>
        <translation>odd</translation>
    </message>
    <message>
        <source>Поиск терминала</source>
        <translation>Terminal search</translation>
    </message>
    <message>
        <source>Порт %1: поиск терминала…</source>
        <translation>Port %1: searching for a terminal…</translation>
    </message>
    <message>
        <source>Ход поиска</source>
        <translation>Search progress</translation>
    </message>
    <message>
        <source>Найденные терминалы:</source>
        <translation>Terminals found:</translation>
    </message>
    <message>
        <source>Найденные терминалы</source>
        <translation>Terminals found</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Скорость %1, %2, номер %3</source>
        <translation>Baud rate %1, %2, number %3</translation>
    </message>
    <message>
        <source>%1 бит/с, %2, номер %3 — %4, вес %5</source>
        <translation>%1 bit/s, %2, number %3 — %4, weight %5</translation>
    </message>
    <message>
        <source>Не могу открыть порт! %1: %2</source>
        <translation>Cannot open the port! %1: %2</translation>
    </message>
    <message>
        <source>Поиск остановлен. Найдено терминалов: %1</source>
        <translation>Search stopped. Terminals found: %1</translation>
    </message>
    <message>
        <source>Терминал не найден.</source>
        <translation>No terminal found.</translation>
    </message>
    <message>
        <source>Поиск закончен. Найдено терминалов: %1</source>
        <translation>Search finished. Terminals found: %1</translation>
    </message>
</context>
<context>
    <name>TStatsLine</name>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
</context>
</TS>
