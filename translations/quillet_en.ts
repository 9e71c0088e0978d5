<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>TAboutBox</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quillet + (Light)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Версия</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.0.0.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Программа для тестирования протокола Kalmir</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>© Quillet project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Распространяется по лицензии MIT</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тел.: +0 000 000-00-00</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>quillet@example.org</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TDInOutTest</name>
    <message>
        <source>Модуль 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0: Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Вход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0: Вход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 1: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 2: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 3: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 4: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 5: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 6: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 7: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, выход 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 0, вход 8: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1: Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1: Вход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 1: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 2: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 3: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 4: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 5: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 6: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 7: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, выход 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 1, вход 8: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2: Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2: Вход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 1: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 2: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 3: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 4: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 5: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 6: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 7: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, выход 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 2, вход 8: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3: Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3: Вход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 1: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 2: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 3: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 4: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 5: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 6: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 7: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, выход 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Модуль 3, вход 8: -</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть порт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть порт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Режим для входов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись/Чтение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Режим для входов: Запись/Чтение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип терминала</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RX-47</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип терминала: RX-47</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RX-12/19</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип терминала: RX-12/19</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TFirstWin</name>
    <message>
        <source>Отображение веса</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Б</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Н</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>С</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&gt;0&lt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Содержание индикаторов </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(только для RX-47)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Содержание индикаторов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RX-47</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RX-12/19 (Kalmir)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Всего передано посылок:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>_</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Всего передано посылок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибочных посылок:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибочных посылок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Открыть порт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть порт</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Quillet +  |  3        (Light)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Панель инструментов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Чтение веса</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Чтение состояний дискретных входов/выходов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Произвольные запросы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Настройка</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Журнал обмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>Настройка порта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2400</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 2400</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4800</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 4800</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 9600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>19200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 19200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>38400</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 38400</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>57600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 57600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>115200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Скорость: 115200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Паритет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Паритет: Нет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Чет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Паритет: Чет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Нечет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Паритет: Нечет</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Стоповые биты</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 стоп бит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Стоповые биты: 1 стоп бит</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.5 стоп бита</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Стоповые биты: 1.5 стоп бита</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2 стоп бита</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Стоповые биты: 2 стоп бита</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сет. номер</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Порт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 9</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 10</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 11</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 12</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 13</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 14</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 15</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 16</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 17</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 18</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>COM 19</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Устройство порта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Найти терминал на выбранном порту: скорости и сетевые номера по очереди</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск терминала</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMessEd</name>
    <message>
        <source>Запрос</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>№ т-ла (Dec)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>01</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Номер терминала (десятичный)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Команда</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hex (16)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись байтов: Hex (16)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dec (10)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запись байтов: Dec (10)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип терминала</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RX-47</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип терминала: RX-47</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>RX-12/19 (Kalmir)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Тип терминала: RX-12/19 (Kalmir)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Передать</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кол-во байт принято:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кол-во байт принято: 0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Запрос терминалу</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ответ терминала</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
